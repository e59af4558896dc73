// Test support: every test that touches files runs in a fresh scratch folder, which is
// the current directory while the test runs and is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace wos::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// A fixture whose tests run in their own scratch folder.
class InScratchDir : public ::testing::Test {
 protected:
  ScratchDir scratch_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
// The bytes of a table file with the three date bytes of its header (1..3) zeroed, so
// two table files compare byte for byte.
std::string read_table_masked(const std::filesystem::path& p);
// Folder of the committed fixtures: tests/fixtures.
std::filesystem::path fixtures_dir();

}  // namespace wos::test

/*
 * Gives each test a folder of its own under the system's temporary directory and byte-exact file
 * helpers. The current directory belongs to the whole process, so the constructor saves it before
 * switching and the destructor puts it back.
 */
#include "support/scratch.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace wos::test {

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    std::ostringstream name;
    name << "wos-test-" << std::hex << rd() << rd();
    path_ = base / name.str();
    if (std::filesystem::create_directory(path_)) break;
    // An existing name gives false and a new random one is tried; other errors throw from
    // create_directory itself.
    if (attempt > 100) throw std::runtime_error("cannot make a scratch folder");
  }
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leave the folder before removing it; the error codes keep the destructor from throwing.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_table_masked(const std::filesystem::path& p) {
  std::string bytes = read_file(p);
  // The size check keeps a truncated or empty file within bounds.
  for (std::size_t i = 1; i <= 3 && i < bytes.size(); ++i) bytes[i] = '\0';
  return bytes;
}

std::filesystem::path fixtures_dir() { return std::filesystem::path(WOS_SOURCE_DIR) / "tests" / "fixtures"; }

}  // namespace wos::test

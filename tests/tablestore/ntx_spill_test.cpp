// Index builds larger than their memory: the sorted runs go to a temporary file beside the
// index that never shows in the folder, the file is the same as a build in memory, and a
// disk that fills up while the runs are written ends in a "Write error" naming the index,
// with the space of the temporary file given back.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "tablestore/ntx.h"
#include "tablestore/tablestore.h"
#include "tablestore/tablestore_support.h"
#include "values/failure.h"
#include "values/number.h"

namespace wos {
namespace {

namespace fs = std::filesystem;

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class NtxSpill : public test::TableTest {
 protected:
  // A table of `n` names (80 characters, many repeated) in `dir`, open in the current area.
  void make_names(const std::string& dir, int n) {
    create_table(dir + "/names", {{"name", "c", 80, 0}, {"nr", "n", 6, 0}});
    for (int i = 0; i < n; ++i) {
      DBAPPEND();
      FIELD_SET("NAME", "Author " + std::to_string((i * 7919) % 1009));
      FIELD_SET("NR", Number::integer(i));
    }
  }
};

TEST_F(NtxSpill, SpilledBuildGivesTheSameFileAndLeavesNothingBehind) {
  fs::create_directory("a");
  fs::create_directory("b");
  for (const char* dir : {"a", "b"}) {
    SCOPED_TRACE(dir);
    make_names(dir, 3000);
    const test::BuildMemory memory(std::string(dir) == "a" ? 16u << 20 : 100 * (80 + kBuildEntryOverhead));
    DBCREATEINDEX(std::string(dir) + "/names", "upper(name)");
    if (std::string(dir) == "a") {
      EXPECT_EQ(index_build_spilled_runs(), 0u);
    } else {
      EXPECT_EQ(index_build_spilled_runs(), 30u);
    }
    DBPACK();  // the rebuild spills as well
    DBCLOSEAREA();
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"names.dbf", "names.ntx"}));
  }
  EXPECT_EQ(test::read_file("a/names.ntx"), test::read_file("b/names.ntx"));
}

// A small tmpfs in the scratch folder; unmounted when the test ends.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir, int kib) : dir_(dir) {
    fs::create_directory(dir);
    const std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  std::string error() const { return std::strerror(error_); }
  std::uint64_t used_bytes() const {
    struct statvfs st {};
    ::statvfs(dir_.c_str(), &st);
    return static_cast<std::uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST_F(NtxSpill, DiskFullWhileRunsAreSpilledNamesTheIndexAndGivesTheSpaceBack) {
  // The table (about 330 KB) fits; its runs (another 340 KB) do not.
  SmallDisk disk("disk", 512);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
  make_names("disk", 4000);
  DBCLOSEAREA();  // every record on the disk before the build
  ASSERT_TRUE(DBUSEAREA("disk/names"));
  const test::BuildMemory memory(20 * (80 + kBuildEntryOverhead));
  bool ended = false;
  try {
    DBCREATEINDEX("disk/names", "name");
  } catch (const ProgramEnd& end) {
    ended = true;
    EXPECT_EQ(end.status, 1);
  }
  ASSERT_TRUE(ended) << "the Write error offers Quit only";
  ASSERT_FALSE(dialog_.shown.empty());
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1011  Write error: disk/names.ntx");
  EXPECT_NE(report_.find("Write error: disk/names.ntx"), std::string::npos) << report_;
  EXPECT_EQ(files_in("disk"), (std::set<std::string>{"names.dbf", "names.ntx"}));
  EXPECT_EQ(fs::file_size("disk/names.ntx"), 0u) << "the disk filled while the runs were written";
  // Nothing but the files in the folder holds space: the runs went with their file.
  std::uint64_t files = 0;
  for (const auto& e : fs::directory_iterator("disk"))
    files += (fs::file_size(e.path()) + 4095) / 4096 * 4096;
  EXPECT_LE(disk.used_bytes(), files + 4096);
  DBCLOSEALL();
}

}  // namespace
}  // namespace wos

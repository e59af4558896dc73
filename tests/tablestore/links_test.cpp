// Files of the table store under names that an earlier occupant of the folder left as
// symbolic links or folders: created files replace a link and never write through it,
// files opened for update refuse it, and a name that cannot be replaced is a create
// failure with its usual answers.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "tablestore_support.h"

namespace wos::test {
namespace {

namespace fs = std::filesystem;

class Links : public TableTest {
 protected:
  // A table with a memo field and an index, an SDF export, and a pack that rebuilds the
  // memo file in a temporary file and the index.
  void write_everything() {
    create_table("t", {{"nr", "c", 8, 0}, {"ab", "m", 0, 0}});
    for (int i = 1; i <= 3; ++i) {
      DBAPPEND();
      FIELD_SET("NR", "n" + std::to_string(i));
      FIELD_SET("AB", std::string(static_cast<std::size_t>(300 * i), static_cast<char>('a' + i)));
    }
    DBCREATEINDEX("t", "nr");
    ASSERT_TRUE(DBSDF(true, "w", {}));
    DBGOTO(2);
    DBDELETE();
    DBPACK();
    DBCLOSEALL();
  }

  static std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

const std::vector<std::string> kOutputs = {"struct.dbf", "t.dbf", "t.dbt", "t.ntx", "w.txt"};

TEST_F(Links, CreatedFilesReplaceLinksAndNeverWriteThroughThem) {
  fs::create_directories("plain");
  fs::create_directories("linked");
  fs::create_directories("elsewhere");
  fs::current_path("plain");
  write_everything();
  fs::current_path("../linked");
  // Half the links lead to files elsewhere, half to names that do not exist yet.
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    if (i % 2 == 0) write_file("../elsewhere/" + kOutputs[i], "outside " + kOutputs[i]);
    fs::create_symlink("../elsewhere/" + kOutputs[i], kOutputs[i]);
  }
  write_everything();
  fs::current_path("..");
  EXPECT_TRUE(dialog_.shown.empty()) << dialog_.last_message();
  EXPECT_EQ(listing("linked"), listing("plain"));  // no temporary file left behind
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    const std::string& name = kOutputs[i];
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("linked/" + name))) << name;
    EXPECT_EQ(read_table_masked("linked/" + name), read_table_masked("plain/" + name)) << name;
    if (i % 2 == 0) {
      EXPECT_EQ(read_file("elsewhere/" + name), "outside " + name);
    } else {
      EXPECT_FALSE(fs::exists("elsewhere/" + name)) << name;
    }
  }
}

TEST_F(Links, FilesOpenedForUpdateRefuseALink) {
  fs::create_directories("elsewhere");
  fs::current_path("elsewhere");
  create_table("t", {{"nr", "c", 8, 0}, {"ab", "m", 0, 0}});
  DBAPPEND();
  FIELD_SET("AB", "memo text");
  DBCREATEINDEX("t", "nr");
  DBCLOSEALL();
  fs::current_path("..");
  const std::vector<std::string> files = {"t.dbf", "t.dbt", "t.ntx"};
  struct Case {
    std::string linked;
    std::string message;
  } const cases[] = {
      {"t.dbf", "Error DBFNTX/1001  Open error: t.dbf"},
      {"t.dbt", "Error DBFNTX/1002  Open error: t.dbt"},
      {"t.ntx", "Error DBFNTX/1001  Open error: t.ntx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linked);
    for (const std::string& f : files) {
      fs::remove(f);
      if (f == c.linked) {
        fs::create_symlink("elsewhere/" + f, f);
      } else {
        fs::copy_file("elsewhere/" + f, f);
      }
    }
    const std::string target = read_file("elsewhere/" + c.linked);
    dialog_.shown.clear();
    dialog_.script = {"Retry", "Default"};
    const bool opened = DBUSEAREA("t");
    if (opened) ORDLISTADD("t");
    ASSERT_EQ(dialog_.shown.size(), 2u);  // Retry meets the link again
    EXPECT_EQ(dialog_.last().lines, (std::vector<std::string>{c.message, "(DOS Error 5)"}));
    EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
    EXPECT_EQ(opened, c.linked == "t.ntx");
    DBCLOSEALL();
    EXPECT_TRUE(fs::is_symlink(c.linked));
    EXPECT_EQ(read_file("elsewhere/" + c.linked), target);
  }
}

TEST_F(Links, AFolderUnderAnOutputNameIsACreateFailure) {
  struct Case {
    std::string folder;
    std::function<void()> create;
    std::string message;
  } const cases[] = {
      {"t.dbf", [] { EXPECT_FALSE(DBCREATE("t", "s")); }, "Error DBFNTX/1004  Create error: t.dbf"},
      {"t.dbt", [] { EXPECT_FALSE(DBCREATE("t", "s")); }, "Error DBFNTX/1005  Create error: t.dbt"},
      {"t.ntx",
       [] {
         DBUSEAREA("s");
         DBCREATEINDEX("t", "field_name");
       },
       "Error DBFNTX/1004  Create error: t.ntx"},
      {"w.txt",
       [] {
         DBUSEAREA("s");
         EXPECT_FALSE(DBSDF(true, "w", {}));
       },
       "Error DBFNTX/1004  Create error: w.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_TRUE(test::make_structure("s", {{"nr", "c", 8}, {"ab", "m", -1}}));
    DBCLOSEALL();
    fs::create_directory(c.folder);
    write_file(c.folder + "/inside", "kept");
    dialog_.shown.clear();
    dialog_.script = {"Retry", "Default"};
    c.create();
    ASSERT_EQ(dialog_.shown.size(), 2u);
    EXPECT_EQ(dialog_.last().lines, (std::vector<std::string>{c.message, "(DOS Error 5)"}));
    EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
    DBCLOSEALL();
    EXPECT_EQ(read_file(c.folder + "/inside"), "kept");
    fs::remove_all(c.folder);
  }
}

}  // namespace
}  // namespace wos::test

// Sample tables for the independent reader (dbfread_test.py): written into the folder
// named by WOS_TABLESTORE_SAMPLES (the scratch folder when it is not set).
#include <cstdlib>
#include <filesystem>

#include "tablestore_support.h"

namespace wos::test {
namespace {

using Samples = TableTest;

TEST_F(Samples, WriteForTheIndependentReader) {
  if (const char* dir = std::getenv("WOS_TABLESTORE_SAMPLES")) std::filesystem::current_path(dir);

  create_table("au", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}});
  const std::pair<const char*, int> au[] = {{"n1", 7}, {"n2", 1234}, {"n3", 5}, {"n4", -12}};
  for (const auto& [nr, n] : au) {
    DBAPPEND();
    FIELD_SET("NR", nr);
    FIELD_SET("AUNR", Number::integer(n));
  }
  DBGOTO(3);
  DBDELETE();

  create_table("core", {{"nr", "c", 8, 0}, {"ab", "m", 0, 0}, {"v1", "n", 10, 6}});
  const std::string long_text(600, 'L'), edge(511, 'E');
  struct CoreRow {
    const char* nr;
    std::string ab;
    double v1;
  } rows[] = {{"n1", "abstract one", 0.5}, {"n2", "", -3.25}, {"n3", long_text, 12}, {"n4", edge, 0.123457}};
  for (const CoreRow& r : rows) {
    DBAPPEND();
    FIELD_SET("NR", r.nr);
    FIELD_SET("AB", "first draft");  // replaced: a dead copy stays in the memo file
    FIELD_SET("AB", r.ab);
    FIELD_SET("V1", Number::floating(r.v1, 6));
  }

  ASSERT_TRUE(DBCOPY("corecopy"));
  DBGOTO(1);
  DBDELETE();
  ASSERT_TRUE(DBCOPY("packed"));
  DBSELECTAREA(2);
  ASSERT_TRUE(DBUSEAREA("packed"));
  DBPACK();

  DBSELECTAREA(3);
  create_table("wide", {{"big", "c", 300, 0}, {"n", "n", 3, 0}});
  DBAPPEND();
  FIELD_SET("BIG", std::string(299, 'w') + "!");
  FIELD_SET("N", Number::integer(0));

  DBSELECTAREA(4);
  ASSERT_TRUE(DBCREATE("empty", ""));
  DBCLOSEALL();
}

}  // namespace
}  // namespace wos::test

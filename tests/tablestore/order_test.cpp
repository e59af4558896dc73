// Index orders of a work area: building, key order movement, DBSEEK, keys kept up to
// date on commit, ORDLISTCLEAR/ORDLISTADD and the rebuild after pack.
#include "tablestore_support.h"

namespace wos::test {
namespace {

// Checks index orders by comparing the record numbers that a walk visits with the order worked out
// by hand from the keys. make_countries appends the names in the given order, so a record number
// is a position in that list; walk and walk_back then read the controlling order from either end.
// A changed key reaches the index when the cursor leaves the record, which is why tests move after
// FIELD_SET before they look at the order or at dialog_. ORDLISTCLEAR and ORDLISTADD detach and
// attach index files, which lets a test make an index go stale.
class Orders : public TableTest {
 protected:
  void make_countries(const std::vector<std::string>& names, int width = 80) {
    create_table("cs", {{"country", "c", width, 0}, {"nr", "c", 8, 0}});
    int i = 0;
    for (const auto& n : names) {
      DBAPPEND();
      FIELD_SET("COUNTRY", n);
      FIELD_SET("NR", "n" + std::to_string(++i));
    }
  }
  std::vector<std::uint32_t> walk() {
    std::vector<std::uint32_t> out;
    // Follows the controlling order if there is one and record numbers otherwise. The cursor ends
    // at end of file.
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) out.push_back(RECNO());
    return out;
  }
  std::vector<std::uint32_t> walk_back() {
    std::vector<std::uint32_t> out;
    // BOF is the only usable end test: a step back from the first key sets the flag but leaves
    // RECNO on that record.
    for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) out.push_back(RECNO());
    return out;
  }
};

using Recnos = std::vector<std::uint32_t>;

TEST_F(Orders, BuildSortsStablyAndUniqueKeepsTheFirst) {
  make_countries({"Spain", "Italy", "Spain", "Chile"});
  DBCREATEINDEX("country", "country");
  EXPECT_EQ(RECNO(), 4u);  // smallest key
  // Chile, Italy, then both Spains; equal keys stay in record order, 1 before 3.
  EXPECT_EQ(walk(), (Recnos{4, 2, 1, 3}));
  EXPECT_EQ(walk_back(), (Recnos{3, 1, 2, 4}));
  // Read when the index is created, and set back right after so that later indexes are not
  // affected.
  settings().unique = true;
  DBCREATEINDEX("ucountry", "country");
  settings().unique = false;
  EXPECT_EQ(walk(), (Recnos{4, 2, 1}));
}

TEST_F(Orders, MovesInKeyOrderWithTheCursorFlags) {
  make_countries({"Spain", "Italy", "Spain", "Chile"});
  DBCREATEINDEX("country", "country");
  DBGOTOP();
  DBSKIP(-1);
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 4u);
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 3u);
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  EXPECT_FALSE(BOF());
  // Past the last key the position is LASTREC + 1, not a neighbour in key order.
  EXPECT_EQ(RECNO(), 5u);
  // Back from end of file leads to the last key, record 3, and not to record 4, the last by
  // number.
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), 3u);
  DBGOTO(2);  // a jump by record number, then onward in key order
  DBSKIP(1);
  EXPECT_EQ(RECNO(), 1u);
  DBSKIP(2);
  EXPECT_TRUE(DBEOF());
  DBGOTO(1);
  // The order is 4, 2, 1, 3, so two steps back from 1 land exactly on the first key. BOF stays
  // false because no step went beyond it.
  DBSKIP(-2);
  EXPECT_EQ(RECNO(), 4u);
  EXPECT_FALSE(BOF());
}

TEST_F(Orders, SeekFindsTheFirstKeyWithThePrefix) {
  make_countries({"SPAIN", "ITALY", "SPAIN", "CHILE"}, 5);
  DBCREATEINDEX("country", "country");
  // Keys are 5 wide. A longer search text is cut to that, so "SPAINXYZ" and "SPAIN " both find
  // record 1; a shorter one matches as a prefix, and the empty one matches the first key, record
  // 4. Case counts, so "spain" fails, and a miss goes to end of file (5), not to the next larger
  // key.
  struct Case {
    const char* key;
    bool found;
    std::uint32_t recno;
  } cases[] = {
      {"SPAIN", true, 1}, {"SPAI", true, 1},   {"SPAINXYZ", true, 1}, {"", true, 4},    {"I", true, 2},
      {"CHILE", true, 4}, {"SPAIN ", true, 1}, {"FRANCE", false, 5},  {"ZZ", false, 5}, {"spain", false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts each search from record 3, which no case expects, so that a seek that fails to move
    // is noticed.
    DBGOTO(3);
    EXPECT_EQ(DBSEEK(c.key), c.found);
    EXPECT_EQ(FOUND(), c.found);
    EXPECT_EQ(DBEOF(), !c.found);
    EXPECT_EQ(RECNO(), c.recno);
  }
  DBSEEK("SPAIN");
  DBSKIP(1);
  EXPECT_FALSE(FOUND());
  EXPECT_EQ(RECNO(), 3u);
}

TEST_F(Orders, SeekWithoutAnOrderIsNotIndexed) {
  make_countries({"Spain"});
  EXPECT_FALSE(DBSEEK("Spain"));
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1201  Workarea not indexed: DBSEEK");
}

TEST_F(Orders, UpperKeysAndSpacesInTheExpression) {
  make_countries({"spain", "Italy", "chile", "Denmark"});
  DBCREATEINDEX("ucountry", " UPPER( country ) ");
  // By plain byte order the capitals would come first, giving 4, 2, 3, 1. Upper-case keys put
  // "chile" ahead.
  EXPECT_EQ(walk(), (Recnos{3, 4, 2, 1}));
  EXPECT_TRUE(DBSEEK("SPAIN"));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_EQ(FIELD_TEXT("COUNTRY").substr(0, 5), "spain");
}

TEST_F(Orders, KeysFollowAppendsAndChanges) {
  make_countries({"Spain", "Italy", "Chile"});
  DBCREATEINDEX("country", "country");
  DBAPPEND();
  FIELD_SET("COUNTRY", "Denmark");
  DBGOTO(2);
  FIELD_SET("COUNTRY", "Zambia");
  DBGOTO(1);
  FIELD_SET("NR", "other");  // not a key: nothing to do
  // Chile, Denmark, Spain, Zambia: record 4 was inserted between existing keys and record 2 moved
  // to the end.
  EXPECT_EQ(walk(), (Recnos{3, 4, 1, 2}));
  // The file holds the same order when opened again.
  ORDLISTCLEAR();
  EXPECT_EQ(walk(), (Recnos{1, 2, 3, 4}));
  ORDLISTADD("country");
  // Adding an order also moves to its first key.
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_EQ(walk(), (Recnos{3, 4, 1, 2}));
  // Closing the table writes the index; a new open sees it.
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("cs"));
  ORDLISTADD("country.ntx");
  EXPECT_EQ(walk(), (Recnos{3, 4, 1, 2}));
}

TEST_F(Orders, UniqueIndexIgnoresAnotherEqualKey) {
  make_countries({"Spain", "Italy"});
  settings().unique = true;
  DBCREATEINDEX("ucountry", "country");
  // Switched off before the appends: the index itself remembers that it is unique.
  settings().unique = false;
  DBAPPEND();
  FIELD_SET("COUNTRY", "Italy");
  DBAPPEND();
  FIELD_SET("COUNTRY", "Chile");
  // Record 3, the second Italy, is in the table but has no key, so a walk in this order does not
  // reach it.
  EXPECT_EQ(walk(), (Recnos{4, 2, 1}));
}

TEST_F(Orders, PackRebuildsTheIndexes) {
  make_countries({"Spain", "Italy", "Spain", "Chile", "Brazil"});
  DBCREATEINDEX("country", "country");
  DBGOTO(1);
  DBDELETE();
  DBGOTO(4);
  DBDELETE();
  DBPACK();
  EXPECT_EQ(LASTREC(), 3u);
  // The survivors Italy, Spain and Brazil were 2, 3 and 5 and are now 1, 2 and 3, so the old
  // record numbers in the index had to be replaced too.
  EXPECT_EQ(walk(), (Recnos{3, 1, 2}));  // Brazil, Italy, Spain
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(walk().empty());
  // An empty index is two pages of 1024 bytes, the header and one page without keys.
  EXPECT_EQ(read_file("country.ntx").size(), 2048u);
}

TEST_F(Orders, CopyAndEvalFollowTheControllingOrder) {
  make_countries({"Spain", "Italy", "Chile"});
  DBCREATEINDEX("country", "country");
  std::vector<std::string> seen;
  DBEVAL([&] { seen.push_back(FIELD_TEXT("NR").substr(0, 2)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"n3", "n2", "n1"}));
  ASSERT_TRUE(DBCOPY("sorted"));
  DBSELECTAREA(2);
  ASSERT_TRUE(DBUSEAREA("sorted"));
  // "sorted" is opened without an index, so its first record shows the order in which the copy was
  // written.
  EXPECT_EQ(FIELD_TEXT("NR").substr(0, 2), "n3");
}

TEST_F(Orders, NewIndexReplacesTheOpenOnes) {
  make_countries({"Spain", "Italy", "Chile"});
  DBCREATEINDEX("nr", "nr");
  DBCREATEINDEX("country", "country");
  // Only "country" is maintained now: NR changes leave nr.ntx as it was built.
  DBGOTO(1);
  FIELD_SET("NR", "a");
  // Leaves record 1, so that the change is committed while "country" is still the only open index.
  DBGOTOP();
  ORDLISTCLEAR();
  ORDLISTADD("nr");
  EXPECT_EQ(walk(), (Recnos{1, 2, 3}));  // the stale key "n1" still sorts first
  // This search is what proves the key stale: the walk would give 1, 2, 3 for an updated index as
  // well, since "a" also sorts before "n2".
  DBSEEK("a");
  EXPECT_FALSE(FOUND());
}

TEST_F(Orders, MissingOldEntryIsCorruption) {
  make_countries({"Spain", "Italy"});
  DBCREATEINDEX("country", "country");
  ORDLISTCLEAR();
  DBGOTO(1);
  FIELD_SET("COUNTRY", "France");  // the index does not hear of it
  ORDLISTADD("country");
  DBGOTO(1);
  // Replacing a key means removing the old one first. The index still has "Spain" for record 1, so
  // the entry for "France" is not found when the move below commits the change.
  FIELD_SET("COUNTRY", "Chile");
  DBGOTOP();
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1012  Corruption detected: country.ntx");
  // Retry is not offered, unlike for a create error.
  EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Default"}));
}

TEST_F(Orders, UnsupportedKeysAreRefused) {
  make_countries({"Spain"});
  create_table("n", {{"v", "n", 5, 0}, {"c", "c", 3, 0}});
  DBAPPEND();
  dialog_.fallback = "Quit";
  EXPECT_THROW(DBCREATEINDEX("x", "c+c"), ProgramEnd);
  EXPECT_EQ(dialog_.last_message(), "Error DBCMD/1014  Argument error: x.ntx");
  EXPECT_THROW(DBCREATEINDEX("x", "v"), ProgramEnd);
  EXPECT_EQ(dialog_.last_message(), "Error DBCMD/1014  Argument error: x.ntx");
  // An unknown name fails as a missing variable, named in upper case, and not as an argument error
  // for the index file.
  EXPECT_THROW(DBCREATEINDEX("x", "nosuch"), ProgramEnd);
  EXPECT_EQ(dialog_.last_message(), "Error BASE/1003  Variable does not exist: NOSUCH");
}

}  // namespace
}  // namespace wos::test

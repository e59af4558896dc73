// NTX file engine: the file images of the documented examples, searching, the cursor,
// maintenance bookkeeping (version, free list, nothing written when nothing changed) and
// files from an earlier run that are damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tablestore/ntx.h"
#include "tablestore/ntx_test_walk.h"
#include "values/failure.h"

namespace wos {
namespace {

using test::Entry;
using test::header_image;
using test::page_image;
using test::read_file;
using test::walk_ntx;

// Brings a key to the fixed length stored in the index. Shorter text gets trailing blanks, longer
// text is cut to k.
std::string pad(std::string s, std::size_t k) {
  s.resize(k, ' ');
  return s;
}

// Numbers the records from 1 in the order of the list, so a key's place tells its record: the
// third key belongs to record 3.
std::vector<NtxEntry> entries_of(const std::vector<std::string>& keys, std::size_t k) {
  std::vector<NtxEntry> out;
  for (std::size_t i = 0; i < keys.size(); ++i)
    out.push_back({pad(keys[i], k), static_cast<std::uint32_t>(i + 1)});
  return out;
}

// Pads the keys of a handwritten result, so that it compares equal to what cursor_walk collects.
std::vector<Entry> expected(const std::vector<std::pair<std::string, std::uint32_t>>& e, std::size_t k) {
  std::vector<Entry> out;
  for (const auto& [key, rec] : e) out.emplace_back(pad(key, k), rec);
  return out;
}

// Collects the entries in index order from the first one. It moves the cursor, which stands off
// the end afterwards.
std::vector<Entry> cursor_walk(NtxFile& f) {
  std::vector<Entry> out;
  for (bool on = f.first(); on; on = f.next()) out.emplace_back(std::string(f.key()), f.recno());
  return out;
}

using NtxExamples = test::InScratchDir;

TEST_F(NtxExamples, CountriesNonUniqueAndUnique) {
  const std::vector<std::string> keys = {"Spain", "Italy", "Spain", "Chile"};
  // "Spain" belongs to records 1 and 3. The plain index lists both by rising record number, the
  // unique one keeps record 1 and drops 3.
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique);
    auto f = NtxFile::create("country.ntx", "country", 80, unique, entries_of(keys, 80));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->recno(), 4u) << "cursor on the smallest key after the build";
    auto want = unique ? expected({{"Chile", 4}, {"Italy", 2}, {"Spain", 1}}, 80)
                       : expected({{"Chile", 4}, {"Italy", 2}, {"Spain", 1}, {"Spain", 3}}, 80);
    EXPECT_EQ(cursor_walk(*f), want);
    f->close();
    const std::string bytes = read_file("country.ntx");
    std::vector<std::pair<Entry, std::uint32_t>> items;
    for (const Entry& e : want) items.push_back({e, 0});
    // Four entries fit on one page, so the file is the 1024-byte header and a root at 1024 that is
    // also a leaf, with child 0 everywhere.
    EXPECT_EQ(bytes, header_image(80, 10, 1024, "country", unique) + page_image(80, 10, items, 0));
  }
}

TEST_F(NtxExamples, ElevenKeysGiveTwoLeavesOfFiveAndARoot) {
  std::vector<std::string> keys;
  for (int i = 0; i < 11; ++i) keys.push_back(std::string(1, static_cast<char>('A' + i)));
  auto f = NtxFile::create("eleven.ntx", "name", 80, false, entries_of(keys, 80));
  ASSERT_TRUE(f);
  f->close();
  // An item of the expected page: the key, its record number and the child page to its left, 0 in
  // a leaf.
  auto item = [](int i) { return std::make_pair(Entry(pad(std::string(1, char('A' + i)), 80), i + 1), 0u); };
  std::vector<std::pair<Entry, std::uint32_t>> left, right;
  // A page holds ten keys of 80 bytes, so the eleventh forces a split. A to E fill the leaf at
  // 1024, G to K the one at 2048, and F moves up into the root at 3072.
  for (int i = 0; i < 5; ++i) left.push_back(item(i));
  for (int i = 6; i < 11; ++i) right.push_back(item(i));
  auto sep = item(5);
  // F carries the left leaf as its child; the right leaf is the root's last child, passed to
  // page_image separately.
  sep.second = 1024;
  const std::string want = header_image(80, 10, 3072, "name", false) + page_image(80, 10, left, 0) +
                           page_image(80, 10, right, 0) + page_image(80, 10, {sep}, 2048);
  EXPECT_EQ(read_file("eleven.ntx"), want);
}

TEST_F(NtxExamples, EmptyTableGivesHeaderAndOneEmptyRoot) {
  auto f = NtxFile::create("empty", "nr", 8, false, {});
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->first());
  // An empty search text finds the first key where there is one. Here there is none, so it misses
  // and the record number stays 0.
  EXPECT_FALSE(f->seek(""));
  EXPECT_EQ(f->recno(), 0u);
  f->close();
  const std::string bytes = read_file("empty");
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(bytes, header_image(8, 54, 1024, "nr", false) + page_image(8, 54, {}, 0));
}

TEST_F(NtxExamples, MaximumKeysPerPage) {
  // The counts fit this sum: after a 2-byte count, each place takes the key, 8 more bytes and a
  // 2-byte offset, one place is kept for the last child, and the result is rounded down to an even
  // number. For 80 bytes, 1022 / 90 gives 11 places and 10 keys; for 8 bytes, 1022 / 18 gives 56
  // places, 55 keys and so 54.
  const std::vector<std::pair<int, int>> cases = {{80, 10}, {50, 16}, {10, 50}, {210, 2},
                                                  {8, 54},  {256, 2}, {1, 90}};
  for (const auto& [k, m] : cases) {
    SCOPED_TRACE(k);
    auto f = NtxFile::create("m.ntx", "word", static_cast<std::uint16_t>(k), false, {});
    ASSERT_TRUE(f);
    f->close();
    const std::string bytes = read_file("m.ntx");
    EXPECT_EQ(test::le(bytes, 18, 2), static_cast<std::uint32_t>(m));
    // Half the maximum is stored as well, which comes out whole because the maximum is even.
    EXPECT_EQ(test::le(bytes, 20, 2), static_cast<std::uint32_t>(m / 2));
    EXPECT_EQ(test::le(bytes, 12, 2), static_cast<std::uint32_t>(k + 8));
  }
}

TEST_F(NtxExamples, KeyExpressionKeptAsPassed) {
  auto f = NtxFile::create("au9.ntx", "upper(au)", 80, false, entries_of({"x"}, 80));
  ASSERT_TRUE(f);
  f->close();
  // Opened anew, so expression, key size and the unique flag come from the file's header and not
  // from the object that built it.
  auto g = NtxFile::open("au9.ntx");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->key_expression(), "upper(au)");
  EXPECT_EQ(g->key_size(), 80);
  EXPECT_FALSE(g->unique());
}

TEST_F(NtxExamples, Seek) {
  auto f = NtxFile::create("s.ntx", "country", 80, false,
                           entries_of({"SPAIN", "SPAINX", "CHILE", "SPAIN", "SPAGHETTI", "ITALY"}, 80));
  ASSERT_TRUE(f);
  // found and recno are what seek must return and where the cursor must stand; a miss leaves the
  // record number 0. Among equal keys the lowest record wins, so "SPAIN" gives 1 and not 4.
  struct Case {
    std::string search;
    bool found;
    std::uint32_t recno;
  };
  const std::vector<Case> cases = {
      {"SPAIN", true, 1},                          // padded key found by its text
      {"SPAIN ", true, 1},                         // with one blank
      {"SPAI", true, 1},                           // first key beginning with it
      {"SPA", true, 5},                            // SPAGHETTI sorts first
      {"SPAINX", true, 2},                         //
      {"", true, 3},                               // empty text: first key
      {"CHILE" + std::string(100, ' '), true, 3},  // longer than the key: first 80 bytes
      {"SPAIN" + std::string(75, ' ') + "Z", true, 1},
      {"FRANCE", false, 0},  // between keys
      {"ZZZ", false, 0},     // after the last key
      {"A", false, 0},       // before the first key
      {"SPAINY", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    // The test itself cuts the text to the key size before the call. The case ending in "Z" is 81
    // characters long, so its last letter is gone and plain "SPAIN" is searched.
    EXPECT_EQ(f->seek(c.search.substr(0, std::min<std::size_t>(c.search.size(), 80))), c.found);
    EXPECT_EQ(f->recno(), c.recno);
  }
}

TEST_F(NtxExamples, CursorMovesBothWaysAndFindsEntries) {
  std::vector<std::string> keys;
  // 37 different keys, each on 8 or 9 records. 300 entries exceed the 54 that a page holds for
  // this key size, so the walks have to cross pages.
  for (int i = 0; i < 300; ++i) keys.push_back(std::to_string(i % 37));
  auto f = NtxFile::create("c.ntx", "nr", 8, false, entries_of(keys, 8));
  ASSERT_TRUE(f);
  const std::vector<Entry> forward = cursor_walk(*f);
  ASSERT_EQ(forward.size(), 300u);
  std::vector<Entry> backward;
  for (bool on = f->last(); on; on = f->prev()) backward.emplace_back(std::string(f->key()), f->recno());
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  // The backward loop ended in front of the first entry. next() does not return to that entry from
  // there, and the prev() after it lands on the last one.
  EXPECT_FALSE(f->next()) << "already off the front";
  EXPECT_TRUE(f->prev()) << "from off the end, back to the last entry";
  EXPECT_EQ(f->recno(), forward.back().second);
  for (const Entry& e : forward) {
    // Key and record must both match, which picks one particular entry out of the equal keys.
    ASSERT_TRUE(f->find_entry(e.first, e.second));
    EXPECT_EQ(f->recno(), e.second);
  }
  // Both the key "5" and the record 7 are in the index, but not as a pair.
  EXPECT_FALSE(f->find_entry(pad("5", 8), 7));  // record 7 holds "6"
  EXPECT_FALSE(f->find_entry(pad("99", 8), 1));
}

TEST_F(NtxExamples, NothingWrittenWhenNothingChanged) {
  auto f = NtxFile::create("v.ntx", "nr", 8, false, entries_of({"b", "a", "c"}, 8));
  ASSERT_TRUE(f);
  // Searching is no change and must not add to the version; the insert after it is the one change
  // counted.
  f->seek("b");
  f->insert(pad("a", 8), 4);  // a second "a", after the first
  f->close();
  std::string bytes = read_file("v.ntx");
  // Bytes 2 and 3 hold the version, which starts at 1.
  EXPECT_EQ(test::le(bytes, 2, 2), 2u) << "one change, one header rewrite";
  const auto before = std::filesystem::last_write_time("v.ntx");
  auto g = NtxFile::open("v.ntx");
  ASSERT_TRUE(g);
  EXPECT_EQ(cursor_walk(*g), expected({{"a", 2}, {"a", 4}, {"b", 1}, {"c", 3}}, 8));
  g->close();
  EXPECT_EQ(read_file("v.ntx"), bytes);
  // The time catches what the byte comparison cannot, a rewrite with the same contents.
  EXPECT_EQ(std::filesystem::last_write_time("v.ntx"), before);

  auto u = NtxFile::create("u.ntx", "nr", 8, true, entries_of({"b", "a"}, 8));
  ASSERT_TRUE(u);
  u->insert(pad("a", 8), 9);  // present already: nothing happens
  u->close();
  EXPECT_EQ(test::le(read_file("u.ntx"), 2, 2), 1u) << "a fresh index keeps version 1";
}

TEST_F(NtxExamples, EmptiedPagesGoToTheFreeListAndAreReused) {
  std::vector<std::string> keys;
  // Characters '0' to 'W', 40 different keys in rising order.
  for (int i = 0; i < 40; ++i) keys.push_back(std::string(1, static_cast<char>('0' + i)));
  auto f = NtxFile::create("f.ntx", "x", 210, false, entries_of(keys, 210));  // two keys a page
  ASSERT_TRUE(f);
  // The keys go in rising order, each with the record that entries_of gave it, so pages empty one
  // after another from the left.
  for (int i = 0; i < 40; ++i) f->remove(pad(keys[i], 210), static_cast<std::uint32_t>(i + 1));
  f->close();
  std::string bytes = read_file("f.ntx");
  test::Walk w = walk_ntx(bytes);
  EXPECT_EQ(w.problem, "");
  EXPECT_TRUE(w.entries.empty());
  EXPECT_EQ(w.tree_pages.size(), 1u);
  // Every page but the header and the one empty root must be on the free list; a page in neither
  // place would be lost for good.
  EXPECT_EQ(w.free_pages.size(), bytes.size() / 1024 - 2);
  const std::size_t size = bytes.size();

  auto g = NtxFile::open("f.ntx");
  ASSERT_TRUE(g);
  for (int i = 0; i < 20; ++i) g->insert(pad(keys[i], 210), static_cast<std::uint32_t>(i + 1));
  g->close();
  bytes = read_file("f.ntx");
  // Half of the earlier entries need fewer pages than are free, so the file has no reason to grow.
  EXPECT_EQ(bytes.size(), size) << "new pages come from the free list";
  w = walk_ntx(bytes);
  EXPECT_EQ(w.problem, "");
  EXPECT_EQ(w.entries.size(), 20u);
}

TEST_F(NtxExamples, RemovingAMissingEntryOfANonUniqueIndexIsCorruption) {
  test::RecordingDialog dialog;
  auto f = NtxFile::create("r.ntx", "nr", 8, false, entries_of({"a", "b"}, 8));
  ASSERT_TRUE(f);
  // Key "a" exists, but with record 1. In a plain index each record has its entry, so a missing
  // pair means that index and table have come apart.
  f->remove(pad("a", 8), 7);
  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_EQ(dialog.messages[0], "Error DBFNTX/1012  Corruption detected: r.ntx");
  auto u = NtxFile::create("u.ntx", "nr", 8, true, entries_of({"a", "b"}, 8));
  // Building a unique index drops later records with an equal key, as with "Spain" and record 3
  // above. Their removal finds nothing, which is no failure and must leave the other entries
  // alone.
  u->remove(pad("a", 8), 7);  // a unique index may lack the entry
  EXPECT_EQ(dialog.messages.size(), 1u);
  EXPECT_EQ(cursor_walk(*u), expected({{"a", 1}, {"b", 2}}, 8));
}

TEST_F(NtxExamples, RebuildGivesTheBytesOfAFreshBuild) {
  std::vector<std::string> keys;
  // 7919 shares no factor with 1000, so this gives 500 different keys in scrambled order,
  // beginning with "0" for record 1.
  for (int i = 0; i < 500; ++i) keys.push_back(std::to_string((i * 7919) % 1000));
  auto f = NtxFile::create("a.ntx", "nr", 8, false, entries_of({"zz"}, 8));
  // These inserts bring in pages and changes that a fresh build never had. After the rebuild none
  // of it may show, neither in the file's length nor in its version.
  for (int i = 0; i < 100; ++i) f->insert(pad(std::to_string(i), 8), static_cast<std::uint32_t>(i + 2));
  f->rebuild(entries_of(keys, 8));
  EXPECT_EQ(f->recno(), 1u);  // "0" is the smallest key
  f->close();
  auto g = NtxFile::create("b.ntx", "nr", 8, false, entries_of(keys, 8));
  g->close();
  EXPECT_EQ(read_file("a.ntx"), read_file("b.ntx"));
}

TEST_F(NtxExamples, CreateErrorOffersRetry) {
  test::RecordingDialog dialog;
  // A folder under the file's name makes the creation fail. Both create and open hand back nothing
  // once the failure has been answered.
  std::filesystem::create_directory("dir");
  EXPECT_FALSE(NtxFile::create("dir", "nr", 8, false, {}));
  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_EQ(dialog.messages[0], "Error DBFNTX/1004  Create error: dir");
  EXPECT_FALSE(NtxFile::open("missing.ntx"));
  ASSERT_EQ(dialog.messages.size(), 2u);
  EXPECT_EQ(dialog.messages[1], "Error DBFNTX/1001  Open error: missing.ntx");
}

// ---- Files from an earlier run that are damaged -------------------------------------------

struct Damage {
  // Names the case in a failing test's output.
  const char* name;
  // A plain function pointer, so the edits capture nothing and find their place from the image
  // itself. They change it in place.
  void (*apply)(std::string& f);
};

// A valid index of 600 keys of 10 bytes (three levels of pages holding up to 50 keys).
std::string valid_file() {
  std::vector<std::string> keys;
  // 3000 entries on 2000 different keys, since 7 shares no factor with 2000. Records 1 to 1000
  // have their keys again in records 2001 to 3000, so the index also holds equal keys.
  for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string((i * 7) % 2000));
  auto f = NtxFile::create("good.ntx", "word", 10, false, entries_of(keys, 10));
  f->close();
  return read_file("good.ntx");
}

// The root's file offset stands in the header at byte 4.
std::uint32_t root_of(const std::string& f) { return test::le(f, 4, 4); }
// File offset of a page's first item. The page starts with a 2-byte count, followed by 2-byte
// offsets counted from the page's start; an item begins with its 4-byte child page.
std::size_t slot0(const std::string& f, std::uint32_t page) { return page + test::le(f, page + 2, 2); }

// Cuts of the file come first, then header fields, then the root and the pages below it. The
// values lie just past a limit or far outside: 51 keys where 50 fit for 10-byte keys, 1500 where
// pages start at multiples of 1024, and 1020 as the place of an 18-byte item in a page of 1024.
const Damage kDamages[] = {
    {"truncated header", [](std::string& f) { f.resize(700); }},
    {"truncated pages", [](std::string& f) { f.resize(f.size() / 2); }},
    {"truncated inside a page", [](std::string& f) { f.resize(f.size() - 300); }},
    {"signature bits", [](std::string& f) { test::put_le(f, 0, 0x0806, 2); }},
    {"signature lacking 0x0006", [](std::string& f) { test::put_le(f, 0, 0x0002, 2); }},
    {"expression not printable", [](std::string& f) { f[22] = 0x01; }},
    {"key size 0", [](std::string& f) { test::put_le(f, 14, 0, 2); }},
    {"key size huge", [](std::string& f) { test::put_le(f, 14, 60000, 2); }},
    {"maximum keys too many for a page", [](std::string& f) { test::put_le(f, 18, 60000, 2); }},
    {"root outside the file", [](std::string& f) { test::put_le(f, 4, 0x7FFFFC00, 4); }},
    {"root not a page offset", [](std::string& f) { test::put_le(f, 4, 1500, 4); }},
    {"root is the header", [](std::string& f) { test::put_le(f, 4, 0, 4); }},
    {"free list outside", [](std::string& f) { test::put_le(f, 8, 0x40000000, 4); }},
    {"root count above maximum", [](std::string& f) { test::put_le(f, root_of(f), 51, 2); }},
    {"root slot outside the page", [](std::string& f) { test::put_le(f, root_of(f) + 2, 1020, 2); }},
    {"root slot unaligned", [](std::string& f) { test::put_le(f, root_of(f) + 4, 105, 2); }},
    {"root child is the root", [](std::string& f) { test::put_le(f, slot0(f, root_of(f)), root_of(f), 4); }},
    {"every child of the root the same page",
     [](std::string& f) {
       const std::uint32_t r = root_of(f);
       const std::uint32_t c = test::le(f, slot0(f, r), 4);
       // Up to and including the count, because a page has one child more than it has keys.
       for (std::uint32_t i = 0; i <= test::le(f, r, 2); ++i)
         test::put_le(f, r + test::le(f, r + 2 + 2 * i, 2), c, 4);
     }},
    {"inner child zero", [](std::string& f) { test::put_le(f, slot0(f, root_of(f)), 0, 4); }},
    {"child beyond the file",
     [](std::string& f) { test::put_le(f, slot0(f, root_of(f)), static_cast<std::uint32_t>(f.size()), 4); }},
    {"leaf points back to the root",
     [](std::string& f) {
       for (std::uint32_t p = 1024; p + 1024 <= f.size(); p += 1024)
         if (test::le(f, slot0(f, p), 4) == 0) test::put_le(f, slot0(f, p), root_of(f), 4);
     }},
    {"every page count zero",
     [](std::string& f) {
       for (std::uint32_t p = 1024; p + 1024 <= f.size(); p += 1024) test::put_le(f, p, 0, 2);
     }},
    {"every page count maximum",
     [](std::string& f) {
       // 50 is the maximum for this key size, so the count alone looks valid; the items beyond the
       // real ones are what is wrong.
       for (std::uint32_t p = 1024; p + 1024 <= f.size(); p += 1024) test::put_le(f, p, 50, 2);
     }},
};

// Opens the file and uses it every way.
void exercise(const std::string& name) {
  auto f = NtxFile::open(name);
  // Damage found while opening ends here, with the failure already reported.
  if (!f) return;
  std::size_t n = 0;
  // The bound stops a walk that goes round in circles. n runs on into the backward loop, which
  // therefore still has at least ten million steps of its own.
  for (bool on = f->first(); on && n < 10'000'000; on = f->next()) ++n;
  for (bool on = f->last(); on && n < 20'000'000; on = f->prev()) ++n;
  for (int i = 0; i < 200; ++i) f->seek("k" + std::to_string(i * 13));
  f->find_entry(pad("k5", 10), 3);
  f->insert(pad("k77", 10), 99);
  // In the undamaged file this entry exists: the second key built is "k7" for record 2. So the
  // removal reaches a real entry wherever the damage has left it reachable.
  f->remove(pad("k7", 10), 2);
  f->close();
}

TEST_F(NtxExamples, DamagedFilesAreRefusedWithoutCrashOrHang) {
  const std::string good = valid_file();
  // The undamaged file must pass the walk, or a complaint below would prove nothing about the
  // damage.
  ASSERT_EQ(walk_ntx(good).problem, "");
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string bad = good;
    d.apply(bad);
    test::write_file("bad.ntx", bad);
    // A new dialog for each damage, so the first message belongs to this one.
    test::RecordingDialog dialog;
    try {
      exercise("bad.ntx");
    } catch (const ProgramEnd&) {
      // "Quit" on a failure that offers nothing else
    }
    ASSERT_FALSE(dialog.messages.empty()) << "the damage went unnoticed";
    // The first message is the one judged, since later steps may fail again as a consequence. A
    // shortened file may show as a read error instead of corruption.
    const std::string& m = dialog.messages[0];
    EXPECT_TRUE(m == "Error DBFNTX/1012  Corruption detected: bad.ntx" ||
                m == "Error DBFNTX/1010  Read error: bad.ntx")
        << m;
  }
}

TEST_F(NtxExamples, RandomByteDamageNeverCrashesOrHangs) {
  const std::string good = valid_file();
  // A fixed seed gives the same damage in each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    const int flips = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < flips; ++i) {
      // Every third round hits the header, the others the pages behind it. Left to chance, the
      // header's 1024 bytes would seldom be hit in a file of this size.
      const std::size_t at = round % 3 == 0 ? rng() % 1024 : 1024 + rng() % (bad.size() - 1024);
      // The new byte may equal the old one or fall where nothing reads it, so no message is
      // demanded here. The test asks that each round comes to an end, normally or by ProgramEnd.
      bad[at] = static_cast<char>(rng());
    }
    test::write_file("bad.ntx", bad);
    test::RecordingDialog dialog;
    try {
      exercise("bad.ntx");
    } catch (const ProgramEnd&) {
    }
  }
}

}  // namespace
}  // namespace wos

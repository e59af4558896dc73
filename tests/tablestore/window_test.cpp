// The record windows behind the cursor: whatever the access pattern (jumps between a few
// places, scans both ways, changes, appends, key order), every field reads what was last
// written, and the file holds it after the close. Long memo texts read back whole.
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tablestore/memo.h"
#include "tablestore_support.h"
#include "values/text.h"

namespace wos::test {
namespace {

class Windows : public TableTest {
 protected:
  // Compares the current record with the model; counts mismatches rather than flooding.
  void check_current(const std::vector<std::string>& model) {
    const std::uint32_t n = RECNO();
    if (DBEOF() || n < 1 || n > model.size()) return;
    const std::string got = TRIM(FIELD_TEXT("NR"));
    if (got != model[n - 1] && ++mismatches_ <= 5)
      ADD_FAILURE() << "record " << n << " reads \"" << got << "\", wrote \"" << model[n - 1] << "\"";
  }
  int mismatches_ = 0;
};

TEST_F(Windows, RecordsReadBackAsWrittenWhateverTheAccessPattern) {
  // 61-byte records: a jump reads 67 of them, a whole window 4,297; 10,000 records make
  // several windows, and the places jumped to are further apart than a window.
  create_table("t", {{"nr", "c", 60, 0}});
  std::vector<std::string> model;
  for (int i = 1; i <= 10000; ++i) {
    DBAPPEND();
    model.push_back("r" + std::to_string(i));
    FIELD_SET("NR", model.back());
  }
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("t"));

  std::mt19937 rng(7);
  auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  // Two rounds: jumps among as few places as there are windows (a record may be held by
  // more than one of them), then among more.
  const std::uint32_t places[] = {1, 5000, 9950, 2500, 7400};
  for (int step = 0; step < 8000; ++step) {
    const std::uint32_t op = pick(10);
    if (op <= 3) {  // a jump to one of a few places
      DBGOTO(places[pick(step < 4000 ? 3 : 5)] + pick(90));
    } else if (op == 4 || op == 5) {  // a scan forward or backward
      const std::uint32_t run = pick(op == 4 ? 400 : 150);
      for (std::uint32_t i = 0; i < run && !DBEOF() && !BOF(); ++i) {
        DBSKIP(op == 4 ? 1 : -1);
        check_current(model);
      }
    } else if (op == 6 || op == 7) {  // a change of the current record
      if (!DBEOF()) {
        model[RECNO() - 1] = "c" + std::to_string(step);
        FIELD_SET("NR", model[RECNO() - 1]);
      }
    } else if (op == 8) {  // an append at the end
      DBAPPEND();
      model.push_back("a" + std::to_string(step));
      FIELD_SET("NR", model.back());
    } else {  // anywhere
      DBGOTO(1 + pick(static_cast<std::uint32_t>(model.size())));
    }
    check_current(model);
  }
  ASSERT_EQ(mismatches_, 0);

  // Key order: seeks land on the record holding the key; a change moves its key. (Keys
  // are sought at full width, or a seek would find a longer key that starts the same.)
  auto full = [](std::string key) {
    key.resize(60, ' ');
    return key;
  };
  DBCREATEINDEX("t", "nr");
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t n = 1 + pick(static_cast<std::uint32_t>(model.size()));
    DBSEEK(full(model[n - 1]));
    ASSERT_TRUE(FOUND()) << model[n - 1];
    EXPECT_EQ(TRIM(FIELD_TEXT("NR")), model[n - 1]);
    if (i % 3 == 0) {
      const std::string before = model[RECNO() - 1];
      model[RECNO() - 1] = "k" + std::to_string(i);
      FIELD_SET("NR", model[RECNO() - 1]);
      DBSKIP(1);
      DBSEEK(full(before));
      EXPECT_FALSE(FOUND()) << before;
      DBSEEK(full(model[n - 1]));
      EXPECT_TRUE(FOUND());
    }
  }
  DBCLOSEAREA();

  ASSERT_TRUE(DBUSEAREA("t"));
  ASSERT_EQ(LASTREC(), model.size());
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) check_current(model);
  for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) check_current(model);
  EXPECT_EQ(mismatches_, 0);
}

TEST_F(Windows, LongMemoTextsReadBackWhole) {
  // Around the sizes where a read of a text stops or grows.
  create_table("core", {{"ab", "m", 0, 0}, {"nr", "c", 4, 0}});
  const std::vector<std::size_t> sizes = {1, 4094, 4095, 4096, 4097, 12288, 12289, 300000, 3000001};
  auto text_of = [](std::size_t n) {
    std::string t(n, ' ');
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + i % 26);
    return t;
  };
  for (std::size_t n : sizes) {
    DBAPPEND();
    FIELD_SET("AB", text_of(n));
  }
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("core"));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    DBGOTO(static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(FIELD_TEXT("AB"), text_of(sizes[i])) << sizes[i];
  }
  EXPECT_TRUE(dialog_.shown.empty());
}

TEST_F(Windows, MemoTextLongerThanTheLimitIsCorruption) {
  // A text without terminator up to the end of the file: at the limit it is read, one
  // byte more is a damaged file. The file is sparse (zeros), so it costs no disk space.
  struct Case {
    std::uint64_t length;
    bool read;
  };
  for (const Case c : {Case{MemoFile::kMaxText, true}, Case{MemoFile::kMaxText + 1, false}}) {
    SCOPED_TRACE(c.length);
    create_table("core", {{"ab", "m", 0, 0}});
    DBAPPEND();
    FIELD_SET("AB", "x");
    DBCLOSEAREA();
    std::string memo = read_file("core.dbt");
    memo.resize(512 + 1);  // "x", terminators cut
    write_file("core.dbt", memo);
    ASSERT_EQ(::truncate("core.dbt", static_cast<off_t>(512 + c.length)), 0);
    dialog_.shown.clear();
    ASSERT_TRUE(DBUSEAREA("core"));
    const std::string got = FIELD_TEXT("AB");
    if (c.read) {
      EXPECT_EQ(got.size(), c.length);
      EXPECT_EQ(got.substr(0, 2), std::string("x\0", 2));
      EXPECT_TRUE(dialog_.shown.empty());
    } else {
      EXPECT_EQ(got, "");
      EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1012  Corruption detected: core.dbt");
    }
    DBCLOSEAREA();
  }
}

}  // namespace
}  // namespace wos::test

// Index orders through the work-area operations against a plain model: after
// DBCREATEINDEX, after appends and key changes kept up to date on commit, after reopening
// with ORDLISTADD and after a pack, moving in key order visits the model's order and every
// DBSEEK agrees with a linear search; again with a build memory of a few entries, so that
// the builds and the pack's rebuild sort through spilled runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tablestore/ntx.h"
#include "tablestore/tablestore.h"
#include "tablestore/tablestore_support.h"
#include "values/settings.h"

namespace wos {
namespace {

struct Entry {
  std::string key;
  std::uint32_t rec;
  bool operator==(const Entry&) const = default;
};

struct Model {
  bool unique = false;
  std::vector<Entry> order;

  void insert(const std::string& key, std::uint32_t rec) {
    auto at = std::upper_bound(order.begin(), order.end(), key,
                               [](const std::string& k, const Entry& e) { return k < e.key; });
    if (unique && at != order.begin() && std::prev(at)->key == key) return;
    order.insert(at, Entry{key, rec});
  }
  void remove(const std::string& key, std::uint32_t rec) {
    auto it = std::find(order.begin(), order.end(), Entry{key, rec});
    if (it != order.end()) order.erase(it);
  }
  std::uint32_t seek(const std::string& prefix) const {
    for (const Entry& e : order)
      if (e.key.compare(0, prefix.size(), prefix) == 0) return e.rec;
    return 0;
  }
};

class NtxWorkArea : public test::TableTest, public ::testing::WithParamInterface<int> {
 protected:
  std::string random_name(std::mt19937& rng) {
    static const char* stems[] = {"Smith", "smith", "Smithson", "Garcia", "GARCIA Lopez", "", "Zhang"};
    std::string s = stems[rng() % 7];
    for (int i = static_cast<int>(rng() % 3); i > 0; --i) s.push_back("aB, "[rng() % 4]);
    return s;
  }
  std::string key_of(std::string name) const {
    name.resize(static_cast<std::size_t>(width_), ' ');
    if (upper_)
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  }
  // The field as the record holds it.
  std::string stored(std::string name) const {
    name.resize(static_cast<std::size_t>(width_), ' ');
    return name;
  }
  // Record numbers in key order; each record's key field read on the way is its own.
  std::vector<std::uint32_t> key_order_walk() {
    std::vector<std::uint32_t> out;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
      out.push_back(RECNO());
      EXPECT_EQ(FIELD_TEXT("NAME"), stored(names_.at(RECNO() - 1)));
    }
    return out;
  }
  std::vector<std::uint32_t> model_order() const {
    std::vector<std::uint32_t> out;
    for (const Entry& e : model_.order) out.push_back(e.rec);
    return out;
  }
  void expect_agrees(std::mt19937& rng) {
    ASSERT_EQ(key_order_walk(), model_order());
    if (!model_.order.empty()) {
      DBGOBOTTOM();
      EXPECT_EQ(RECNO(), model_.order.back().rec);
      DBSKIP(-1);
      if (model_.order.size() > 1) {
        EXPECT_EQ(RECNO(), model_.order[model_.order.size() - 2].rec);
      }
    }
    for (int i = 0; i < 40; ++i) {
      std::string prefix = key_of(random_name(rng));
      prefix.resize(rng() % (prefix.size() + 1));
      const std::uint32_t want = model_.seek(prefix);
      ASSERT_EQ(DBSEEK(prefix), want != 0) << '"' << prefix << '"';
      EXPECT_EQ(FOUND(), want != 0);
      EXPECT_EQ(RECNO(), want != 0 ? want : LASTREC() + 1) << '"' << prefix << '"';
      EXPECT_EQ(DBEOF(), want == 0);
      if (want != 0) {
        EXPECT_EQ(FIELD_TEXT("NAME"), stored(names_.at(want - 1)));
      }
    }
  }

  void follow_the_model(int seed, bool spilling);

  int width_ = 8;
  bool upper_ = false;
  Model model_;
  std::vector<std::string> names_;  // NAME of each record, by record number
};

void NtxWorkArea::follow_the_model(int seed, bool spilling) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  const int widths[] = {3, 8, 20, 80};
  width_ = widths[rng() % 4];
  upper_ = rng() % 2 == 0;
  model_.unique = rng() % 3 == 0;
  create_table("t", {{"name", "c", width_, 0}, {"n", "n", 5, 0}});
  const std::uint32_t n = rng() % 400;
  std::vector<std::string>& names = names_;
  for (std::uint32_t i = 0; i < n; ++i) {
    names.push_back(random_name(rng));
    DBAPPEND();
    FIELD_SET("NAME", names.back());
  }
  settings().unique = model_.unique;
  DBCREATEINDEX("t", upper_ ? "upper(name)" : "name");
  settings().unique = false;
  if (spilling && n >= 100) {
    EXPECT_GE(index_build_spilled_runs(), 3u);
  }
  for (std::uint32_t i = 0; i < n; ++i) model_.insert(key_of(names[i]), i + 1);
  if (!model_.order.empty()) {
    EXPECT_EQ(RECNO(), model_.order.front().rec) << "on the first key after the build";
  }
  expect_agrees(rng);

  // Appends and key changes, committed by the next movement.
  for (int op = 0; op < 150; ++op) {
    if (names.empty() || rng() % 2 == 0) {
      names.push_back(random_name(rng));
      DBAPPEND();
      FIELD_SET("NAME", names.back());
      model_.insert(key_of(names.back()), static_cast<std::uint32_t>(names.size()));
    } else {
      const std::uint32_t r = 1 + rng() % static_cast<std::uint32_t>(names.size());
      DBGOTO(r);
      const std::string before = key_of(names[r - 1]);
      names[r - 1] = random_name(rng);
      FIELD_SET("NAME", names[r - 1]);
      FIELD_SET("N", Number::integer(op));  // a field that is not the key changes too
      if (key_of(names[r - 1]) != before) {
        model_.remove(before, r);
        model_.insert(key_of(names[r - 1]), r);
      }
    }
    if (op % 7 == 0) DBSKIP(0);
  }
  DBGOTOP();
  expect_agrees(rng);

  // Reopened from the files.
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA("t"));
  ORDLISTADD("t");
  expect_agrees(rng);

  // Pack rebuilds the index over the remaining records, renumbered.
  std::vector<std::string> kept;
  for (std::uint32_t r = 1; r <= names.size(); ++r) {
    if (rng() % 3 == 0) {
      DBGOTO(r);
      DBDELETE();
    } else {
      kept.push_back(names[r - 1]);
    }
  }
  DBPACK();
  ASSERT_EQ(LASTREC(), kept.size());
  model_.order.clear();
  for (std::uint32_t i = 0; i < kept.size(); ++i) model_.insert(key_of(kept[i]), i + 1);
  names_ = kept;
  expect_agrees(rng);
}

TEST_P(NtxWorkArea, KeyOrderAndSeeksFollowTheModel) { follow_the_model(GetParam(), false); }

TEST_P(NtxWorkArea, KeyOrderAndSeeksFollowTheModelWhenBuildsSpill) {
  const test::BuildMemory memory(3 * (80 + kBuildEntryOverhead));  // three 80-byte entries, ten 3-byte ones
  follow_the_model(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NtxWorkArea, ::testing::Range(1, 41));

}  // namespace
}  // namespace wos

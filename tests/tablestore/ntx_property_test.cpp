// NTX engine against a plain model: for random key sets (empty to a few thousand keys,
// many duplicates, long shared prefixes, several key sizes) the file walked from its root
// through the slot tables holds exactly the stably sorted entries, pages keep their key
// counts, every seek agrees with a linear search; and the same after random insertions
// and removals as a commit makes them. All of it again with a build memory of a few entries,
// so that every build of more than a handful of keys sorts through several spilled runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tablestore/ntx.h"
#include "tablestore/ntx_test_walk.h"
#include "tablestore/tablestore_support.h"

namespace wos {
namespace {

using test::Entry;

int max_keys(int k) {
  const int d = 1022 / (k + 10);
  return (d - 1) % 2 == 1 && d - 1 > 2 ? d - 2 : d - 1;
}

struct Model {
  int k;
  bool unique;
  std::vector<Entry> entries;  // in index order

  // After every equal key; nothing for a unique index that holds the key.
  void insert(const std::string& key, std::uint32_t rec) {
    auto at = std::upper_bound(entries.begin(), entries.end(), key,
                               [](const std::string& k, const Entry& e) { return k < e.first; });
    if (unique && at != entries.begin() && std::prev(at)->first == key) return;
    entries.insert(at, Entry(key, rec));
  }
  // The record of the first key beginning with `prefix`, 0 when none.
  std::uint32_t seek(const std::string& prefix) const {
    for (const Entry& e : entries)
      if (e.first.compare(0, prefix.size(), prefix) == 0) return e.second;
    return 0;
  }
};

class KeyMaker {
 public:
  KeyMaker(std::mt19937& rng, int k) : rng_(rng), k_(k) {
    // A few long shared stems, so keys differ late and duplicates are common.
    for (int i = 0; i < 3; ++i)
      stems_.push_back(std::string(static_cast<std::size_t>(rng_() % (k + 1)), "ABC"[i]));
  }
  std::string key() {
    std::string s = stems_[rng_() % stems_.size()];
    const int tail = static_cast<int>(rng_() % 4);
    for (int i = 0; i < tail; ++i) s.push_back("ab\xE9 "[rng_() % 4]);
    s.resize(static_cast<std::size_t>(k_), ' ');
    return s;
  }
  std::string prefix_of(const std::string& key) { return key.substr(0, rng_() % (key.size() + 1)); }

 private:
  std::mt19937& rng_;
  int k_;
  std::vector<std::string> stems_;
};

void expect_seeks_agree(NtxFile& f, const Model& model, KeyMaker& keys, std::mt19937& rng) {
  for (int i = 0; i < 60; ++i) {
    std::string prefix;
    if (!model.entries.empty() && i % 2 == 0)
      prefix = keys.prefix_of(model.entries[rng() % model.entries.size()].first);
    else
      prefix = keys.prefix_of(keys.key());
    const std::uint32_t want = model.seek(prefix);
    ASSERT_EQ(f.seek(prefix), want != 0) << '"' << prefix << '"';
    ASSERT_EQ(f.recno(), want) << '"' << prefix << '"';
  }
}

void expect_file_holds(const std::string& path, const Model& model, bool fresh_build) {
  const test::Walk w = test::walk_ntx(test::read_file(path));
  ASSERT_EQ(w.problem, "");
  ASSERT_EQ(w.entries, model.entries);
  if (fresh_build && w.tree_pages.size() > 1) {
    EXPECT_GE(w.fewest_below_root, max_keys(model.k) / 2) << "pages below the root at least half full";
  }
}

// With entries_per_run > 0 the build memory holds that many entries.
void build_seek_and_maintain(int seed, std::size_t entries_per_run) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  const int sizes[] = {3, 10, 50, 80, 210};
  const int k = sizes[rng() % 5];
  const int m = max_keys(k);
  const bool unique = rng() % 3 == 0;
  const std::size_t counts[] = {0,
                                1,
                                2,
                                static_cast<std::size_t>(m),
                                static_cast<std::size_t>(m) + 1,
                                2 * static_cast<std::size_t>(m) + 1,
                                rng() % 300,
                                rng() % 4000};
  const std::size_t n = counts[rng() % 8];
  SCOPED_TRACE("key size " + std::to_string(k) + ", " + std::to_string(n) + " records" +
               (unique ? ", unique" : ""));
  KeyMaker keys(rng, k);
  std::optional<test::BuildMemory> memory;
  if (entries_per_run > 0)
    memory.emplace(entries_per_run * (static_cast<std::size_t>(k) + kBuildEntryOverhead));

  std::vector<NtxEntry> entries;
  Model model{k, unique, {}};
  for (std::size_t i = 0; i < n; ++i) {
    entries.push_back({keys.key(), static_cast<std::uint32_t>(i + 1)});
    model.insert(entries.back().key, entries.back().recno);
  }
  auto f = NtxFile::create("p.ntx", "key", static_cast<std::uint16_t>(k), unique, entries);
  ASSERT_TRUE(f);
  if (entries_per_run > 0 && n >= 3 * entries_per_run) {
    EXPECT_GE(index_build_spilled_runs(), 3u);
  }
  if (!model.entries.empty()) {
    EXPECT_EQ(f->recno(), model.entries.front().second);
  }
  f->close();
  expect_file_holds("p.ntx", model, true);

  f = NtxFile::open("p.ntx");
  ASSERT_TRUE(f);
  expect_seeks_agree(*f, model, keys, rng);

  // Appends and key changes as a commit makes them: remove the old entry, add the new.
  std::uint32_t next_rec = static_cast<std::uint32_t>(n + 1);
  const int ops = 1 + static_cast<int>(rng() % 600);
  for (int op = 0; op < ops; ++op) {
    const bool append = model.entries.empty() || rng() % 2 == 0;
    if (append) {
      const std::string key = keys.key();
      f->insert(key, next_rec);
      model.insert(key, next_rec++);
      continue;
    }
    const Entry old = model.entries[rng() % model.entries.size()];
    ASSERT_TRUE(f->find_entry(old.first, old.second));
    f->remove(old.first, old.second);
    model.entries.erase(std::find(model.entries.begin(), model.entries.end(), old));
    if (rng() % 2 == 0) {
      const std::string key = keys.key();
      f->insert(key, old.second);
      model.insert(key, old.second);
    }
    if (op % 50 == 0) expect_file_holds("p.ntx", model, false);
  }
  expect_file_holds("p.ntx", model, false);
  expect_seeks_agree(*f, model, keys, rng);
  std::vector<Entry> walked;
  for (bool on = f->first(); on; on = f->next()) walked.emplace_back(std::string(f->key()), f->recno());
  EXPECT_EQ(walked, model.entries);
  f->close();

  f = NtxFile::open("p.ntx");
  ASSERT_TRUE(f);
  walked.clear();
  for (bool on = f->last(); on; on = f->prev()) walked.emplace_back(std::string(f->key()), f->recno());
  std::reverse(walked.begin(), walked.end());
  EXPECT_EQ(walked, model.entries);
}

class NtxProperty : public test::InScratchDir, public ::testing::WithParamInterface<int> {};

TEST_P(NtxProperty, BuildSeekAndMaintenanceAgreeWithTheModel) { build_seek_and_maintain(GetParam(), 0); }

TEST_P(NtxProperty, BuildSeekAndMaintenanceAgreeWithTheModelWhenTheBuildSpills) {
  build_seek_and_maintain(GetParam(), 4);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NtxProperty, ::testing::Range(1, 121));

}  // namespace
}  // namespace wos

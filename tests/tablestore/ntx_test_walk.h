// Test helpers for NTX files, written from the file layout alone (literal offsets, not the
// engine's constants): an independent reader that walks a file from its root through the
// slot tables, an encoder for expected page images, and a failure dialog that records
// what was raised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "values/failure.h"

namespace wos::test {

inline std::uint32_t le(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
inline void put_le(std::string& b, std::size_t at, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

using Entry = std::pair<std::string, std::uint32_t>;  // key, record number

struct Walk {
  std::vector<Entry> entries;
  std::set<std::uint32_t> tree_pages;
  std::set<std::uint32_t> free_pages;
  std::string problem;  // empty when the file is a valid tree
  int height = 0;
  int fewest_below_root = 1 << 30;  // smallest key count of a page below the root
};

namespace detail {
inline void walk_page(const std::string& f, std::uint32_t off, int depth, bool root, Walk& w) {
  if (!w.problem.empty()) return;
  const int k = static_cast<int>(le(f, 14, 2));
  const int m = static_cast<int>(le(f, 18, 2));
  if (off == 0 || off % 1024 != 0 || off + 1024 > f.size()) {
    w.problem = "page offset outside the file";
    return;
  }
  if (!w.tree_pages.insert(off).second) {
    w.problem = "page reached twice";
    return;
  }
  const int n = static_cast<int>(le(f, off, 2));
  if (n > m) w.problem = "count above the maximum";
  if (n == 0 && !root) w.problem = "empty page below the root";
  if (!root) w.fewest_below_root = std::min(w.fewest_below_root, n);
  if (!w.problem.empty()) return;
  auto slot = [&](int i) { return off + le(f, off + 2 + 2 * i, 2); };
  const bool leaf = le(f, slot(0), 4) == 0;
  if (leaf) {
    if (w.height == 0) w.height = depth;
    if (w.height != depth) w.problem = "leaves at different depths";
  }
  for (int i = 0; i <= n && w.problem.empty(); ++i) {
    const std::uint32_t child = le(f, slot(i), 4);
    if ((child == 0) != leaf) w.problem = "leaf and inner children mixed";
    if (!leaf) walk_page(f, child, depth + 1, false, w);
    if (i < n) w.entries.emplace_back(f.substr(slot(i) + 8, k), le(f, slot(i) + 4, 4));
  }
}
}  // namespace detail

// Walks the tree from the root and the free list; checks that tree pages and free pages
// are disjoint and cover every page of the file.
inline Walk walk_ntx(const std::string& f) {
  Walk w;
  if (f.size() < 2048 || f.size() % 1024 != 0) {
    w.problem = "file size";
    return w;
  }
  detail::walk_page(f, le(f, 4, 4), 1, true, w);
  for (std::uint32_t off = le(f, 8, 4); off != 0 && w.problem.empty();) {
    if (off % 1024 != 0 || off + 1024 > f.size() || w.tree_pages.count(off) ||
        !w.free_pages.insert(off).second) {
      w.problem = "bad free list";
      break;
    }
    off = le(f, off + le(f, off + 2, 2), 4);
  }
  if (w.problem.empty() && w.tree_pages.size() + w.free_pages.size() != f.size() / 1024 - 1)
    w.problem = "pages neither in the tree nor free";
  return w;
}

// An expected key page with a fresh slot table; unused bytes 0x00.
inline std::string page_image(int k, int m, const std::vector<std::pair<Entry, std::uint32_t>>& items,
                              std::uint32_t last_child) {
  std::string p(1024, '\0');
  const int item = k + 8;
  const int first = 2 * m + 4;
  put_le(p, 0, static_cast<std::uint32_t>(items.size()), 2);
  for (int i = 0; i <= m; ++i) put_le(p, 2 + 2 * i, static_cast<std::uint32_t>(first + i * item), 2);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t s = first + i * item;
    put_le(p, s, items[i].second, 4);
    put_le(p, s + 4, items[i].first.second, 4);
    p.replace(s + 8, k, items[i].first.first);
  }
  put_le(p, first + items.size() * item, last_child, 4);
  return p;
}

inline std::string header_image(int k, int m, std::uint32_t root, const std::string& expression, bool unique,
                                std::uint16_t version = 1) {
  std::string h(1024, '\0');
  put_le(h, 0, 6, 2);
  put_le(h, 2, version, 2);
  put_le(h, 4, root, 4);
  put_le(h, 12, static_cast<std::uint32_t>(k + 8), 2);
  put_le(h, 14, static_cast<std::uint32_t>(k), 2);
  put_le(h, 18, static_cast<std::uint32_t>(m), 2);
  put_le(h, 20, static_cast<std::uint32_t>(m / 2), 2);
  h.replace(22, expression.size(), expression);
  h[278] = unique ? 1 : 0;
  return h;
}

// Records every failure message; answers Default when offered, else Quit (which ends the
// operation with ProgramEnd).
class RecordingDialog : public FailureDialog {
 public:
  RecordingDialog() {
    set_failure_dialog(this);
    set_report_sink([](const std::string&) {});
  }
  ~RecordingDialog() override {
    set_failure_dialog(nullptr);
    set_report_sink(nullptr);
  }
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    messages.push_back(lines.empty() ? std::string() : lines[0]);
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == answer) return static_cast<int>(i);
    return 0;  // Quit
  }
  std::vector<std::string> messages;
  std::string answer = "Default";
};

}  // namespace wos::test

// NTX maintenance: a new key goes after all equal keys (a unique index ignores a key it has);
// a page over M keys is split, its lower half moving to a new page on the left and the
// middle key rising; a removed inner entry is replaced by its predecessor from a leaf; a
// page left without keys is merged with a sibling (or takes keys from a full one) and goes
// to the head of the free list, from which new pages are taken first.
#include "tablestore/ntx_index.h"

namespace wos::ntx {

void NtxIndex::insert(std::string_view key, std::uint32_t recno) {
  maintain([&] {
    normalise_key(key, k_, scratch_key_);
    add_key(scratch_key_, recno);
  });
}

void NtxIndex::remove(std::string_view key, std::uint32_t recno) {
  maintain([&] {
    normalise_key(key, k_, scratch_key_);
    remove_key(std::string(scratch_key_), recno);
  });
}

// Runs a change of the tree, writes what it changed and puts the cursor back on the
// entry it stood on.
template <typename F>
void NtxIndex::maintain(F&& change) {
  if (fd_ < 0) return;
  const bool had = !path_.empty();
  const std::string saved_key = cur_key_;
  const std::uint32_t saved_rec = cur_rec_;
  try {
    trim_cache();
    change();
    flush();
  } catch (const Abort&) {
    cache_.clear();
    path_.clear();
    return;
  }
  if (had)
    find_entry(saved_key, saved_rec);
  else
    path_.clear();
}

void NtxIndex::add_key(const std::string& key, std::uint32_t recno) {
  std::vector<Frame> path;
  std::uint32_t off = root_;
  for (;;) {
    if (static_cast<int>(path.size()) >= height_) corrupt();
    const Page& p = fetch(off);
    if (p.n == 0 && !path.empty()) corrupt();
    int lo = 0, hi = p.n;  // number of keys not above `key`
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (std::memcmp(p.keys.data() + static_cast<std::size_t>(mid) * k_, key.data(), k_) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (unique_ && lo > 0 && key_at(p, lo - 1, k_) == key) return;
    path.push_back({off, lo});
    if (static_cast<int>(path.size()) == height_) break;
    off = p.child[lo];
  }
  insert_item(fetch(path.back().page), path.back().idx, key, recno, 0, k_);
  split_upward(path);
}

// A page holding M + 1 keys is split: the lower half goes to a new page on the left, the
// middle key moves up.
void NtxIndex::split_upward(const std::vector<Frame>& path) {
  for (int level = static_cast<int>(path.size()) - 1; level >= 0; --level) {
    if (fetch(path[level].page).n <= m_) return;
    const std::uint32_t left_off = allocate_page();
    Page& left = cache_[left_off];
    Page& p = fetch(path[level].page);
    const int a = p.n / 2;
    left.n = a;
    left.keys.assign(p.keys, 0, static_cast<std::size_t>(a) * k_);
    left.rec.assign(p.rec.begin(), p.rec.begin() + a);
    left.child.assign(p.child.begin(), p.child.begin() + a + 1);
    const std::string mid(key_at(p, a, k_));
    const std::uint32_t mid_rec = p.rec[a];
    p.keys.erase(0, static_cast<std::size_t>(a + 1) * k_);
    p.rec.erase(p.rec.begin(), p.rec.begin() + a + 1);
    p.child.erase(p.child.begin(), p.child.begin() + a + 1);
    p.n -= a + 1;
    p.dirty = true;
    if (level == 0) {
      const std::uint32_t root_off = allocate_page();
      Page& root = cache_[root_off];
      append_item(root, mid, mid_rec, left_off);
      root.child[1] = path[0].page;
      root_ = root_off;
      ++height_;
      header_dirty_ = true;
      return;
    }
    insert_item(fetch(path[level - 1].page), path[level - 1].idx, mid, mid_rec, left_off, k_);
  }
}

void NtxIndex::remove_key(const std::string& key, std::uint32_t recno) {
  if (!locate(key, recno)) {
    if (!unique_) corrupt();
    return;
  }
  std::vector<Frame> path = path_;
  if (static_cast<int>(path.size()) < height_) {
    // An entry inside the tree is replaced by its predecessor, taken from a leaf.
    const Frame at = path.back();
    std::uint32_t off = fetch(at.page).child[at.idx];
    while (static_cast<int>(path.size()) < height_) {
      const Page& p = fetch(off);
      if (p.n == 0) corrupt();
      path.push_back({off, p.n});
      off = p.child[p.n];
    }
    Page& leaf = fetch(path.back().page);
    path.back().idx = leaf.n - 1;
    Page& inner = fetch(at.page);
    std::memcpy(inner.keys.data() + static_cast<std::size_t>(at.idx) * k_,
                leaf.keys.data() + static_cast<std::size_t>(leaf.n - 1) * k_, static_cast<std::size_t>(k_));
    inner.rec[at.idx] = leaf.rec[leaf.n - 1];
    inner.dirty = true;
    erase_item(leaf, leaf.n - 1, true, k_);
  } else {
    erase_item(fetch(path.back().page), path.back().idx, true, k_);
  }
  fix_empty_pages(path);
}

// A page below the root left without keys is merged with a sibling through their
// separator, or takes keys from a full sibling; the root is dropped when it has no key
// left above a child.
void NtxIndex::fix_empty_pages(const std::vector<Frame>& path) {
  int level = static_cast<int>(path.size()) - 1;
  for (; level > 0; --level) {
    const std::uint32_t off = path[level].page;
    if (fetch(off).n > 0) return;
    Page& parent = fetch(path[level - 1].page);
    const int c = path[level - 1].idx;
    if (parent.n == 0) corrupt();
    const bool empty_is_right = c > 0;
    const int s = empty_is_right ? c - 1 : c;
    const std::uint32_t a_off = parent.child[s];
    const std::uint32_t b_off = parent.child[s + 1];
    const std::uint32_t sibling = empty_is_right ? a_off : b_off;
    const int total = fetch(sibling).n + 1;
    if (total > m_) {
      Page& a = fetch(a_off);
      Page& b = fetch(b_off);
      redistribute(a, b, fetch(path[level - 1].page), s, total / 2);
      return;
    }
    Page& a = fetch(a_off);
    Page& b = fetch(b_off);
    Page& into = empty_is_right ? a : b;
    gather(a, b, fetch(path[level - 1].page), s);
    take_range(into, 0, total);
    erase_item(fetch(path[level - 1].page), s, empty_is_right, k_);
    free_page(off);
  }
  Page& root = fetch(root_);
  if (root.n == 0 && height_ > 1) {
    const std::uint32_t old = root_;
    root_ = root.child[0];
    --height_;
    free_page(old);
  }
}

// The keys of a, the separator s of parent and the keys of b, with their children, in
// one sequence.
void NtxIndex::gather(const Page& a, const Page& b, const Page& parent, int s) {
  tmp_.n = a.n + 1 + b.n;
  tmp_.keys.assign(a.keys);
  tmp_.keys.append(key_at(parent, s, k_));
  tmp_.keys.append(b.keys);
  tmp_.rec.assign(a.rec.begin(), a.rec.end());
  tmp_.rec.push_back(parent.rec[s]);
  tmp_.rec.insert(tmp_.rec.end(), b.rec.begin(), b.rec.end());
  tmp_.child.assign(a.child.begin(), a.child.end());
  tmp_.child.insert(tmp_.child.end(), b.child.begin(), b.child.end());
}

// Keys [from, to) of the gathered sequence, with children [from, to], into `p`.
void NtxIndex::take_range(Page& p, int from, int to) {
  p.n = to - from;
  p.keys.assign(tmp_.keys, static_cast<std::size_t>(from) * k_, static_cast<std::size_t>(to - from) * k_);
  p.rec.assign(tmp_.rec.begin() + from, tmp_.rec.begin() + to);
  p.child.assign(tmp_.child.begin() + from, tmp_.child.begin() + to + 1);
  p.dirty = true;
}

// Left page a keeps `keep` keys of the gathered sequence, the next one becomes the
// separator, b takes the rest.
void NtxIndex::redistribute(Page& a, Page& b, Page& parent, int s, int keep) {
  gather(a, b, parent, s);
  const int total = tmp_.n;
  take_range(a, 0, keep);
  take_range(b, keep + 1, total);
  std::memcpy(parent.keys.data() + static_cast<std::size_t>(s) * k_,
              tmp_.keys.data() + static_cast<std::size_t>(keep) * k_, static_cast<std::size_t>(k_));
  parent.rec[s] = tmp_.rec[keep];
  parent.dirty = true;
}

}  // namespace wos::ntx

// Index build and seek benchmark: an index on an 80-character key over 1,000,000 records,
// then 1,000,000 seeks. The build is compared with a stable sort of the same keys plus
// writing as many bytes as the index file holds, measured in the same run (target: the
// build within 3x of that).
//
// Usage: ntx_bench [records] [seeks]   (run in a scratch directory; writes bench.ntx and
// bench.raw there and removes them)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tablestore/ntx.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, and the processor time of this process (the machine may be shared).
struct Timer {
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
  double wall_s() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double cpu_s() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

// Author-like keys: a surname from a limited stock, initials, blank padding to 80 bytes;
// plenty of duplicates and shared prefixes.
std::vector<wos::NtxEntry> make_entries(std::size_t n) {
  std::mt19937_64 rng(20260101);
  std::vector<std::string> surnames;
  for (int i = 0; i < 60000; ++i) {
    std::string s;
    const int len = 4 + static_cast<int>(rng() % 12);
    for (int c = 0; c < len; ++c) s.push_back(static_cast<char>((c == 0 ? 'A' : 'a') + rng() % 26));
    surnames.push_back(s);
  }
  std::vector<wos::NtxEntry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = surnames[rng() % surnames.size()] + ", " + static_cast<char>('A' + rng() % 26);
    if (rng() % 2) key.push_back(static_cast<char>('A' + rng() % 26));
    key.resize(80, ' ');
    entries.push_back({std::move(key), static_cast<std::uint32_t>(i + 1)});
  }
  return entries;
}

void write_bytes(const char* path, std::size_t total) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::exit(1);
  std::vector<char> block(1 << 20, 'x');
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(block.size(), total - done);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(1);
    done += n;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const std::size_t seeks = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
  const std::vector<wos::NtxEntry> entries = make_entries(records);

  // Reference: stable sort of the same keys, then writing the index file's size.
  std::vector<wos::NtxEntry> copy = entries;
  Timer t;
  std::stable_sort(copy.begin(), copy.end(),
                   [](const wos::NtxEntry& a, const wos::NtxEntry& b) { return a.key < b.key; });
  const double sort_s = t.wall_s(), sort_cpu = t.cpu_s();

  std::vector<wos::NtxEntry> input = entries;
  t = Timer();
  auto index = wos::NtxFile::create("bench.ntx", "au", 80, false, std::move(input));
  const double build_s = t.wall_s(), build_cpu = t.cpu_s();
  if (!index) return 1;
  const std::size_t file_size = std::filesystem::file_size("bench.ntx");

  t = Timer();
  write_bytes("bench.raw", file_size);
  const double write_s = t.wall_s(), write_cpu = t.cpu_s();

  std::mt19937_64 rng(7);
  std::size_t found = 0;
  t = Timer();
  for (std::size_t i = 0; i < seeks; ++i) {
    const std::string& key = entries[rng() % entries.size()].key;
    const std::size_t len = 3 + rng() % 12;  // a name prefix, as the look-ups use
    found += index->seek(std::string_view(key).substr(0, len));
  }
  const double seek_s = t.wall_s(), seek_cpu = t.cpu_s();
  index->close();

  const double reference = sort_s + write_s;
  std::printf("records %zu, index file %zu bytes (wall / cpu seconds)\n", records, file_size);
  std::printf("build           %.3f / %.3f\n", build_s, build_cpu);
  std::printf("reference       %.3f / %.3f (stable sort %.3f / %.3f + write %.3f / %.3f)\n", reference,
              sort_cpu + write_cpu, sort_s, sort_cpu, write_s, write_cpu);
  std::printf("build/reference %.2f wall, %.2f cpu (target <= 3)\n", build_s / reference,
              build_cpu / (sort_cpu + write_cpu));
  std::printf("seeks %zu in %.3f / %.3f (%.2f / %.2f us each), %zu found\n", seeks, seek_s, seek_cpu,
              seek_s * 1e6 / seeks, seek_cpu * 1e6 / seeks, found);
  std::filesystem::remove("bench.ntx");
  std::filesystem::remove("bench.raw");
  return 0;
}

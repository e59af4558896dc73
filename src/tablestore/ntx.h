// NTX index files: the file engine below the work areas. An NtxFile is one open index
// file with a cursor on one of its entries (key bytes, record number). The work area
// layer computes keys from records and calls these operations; it owns nothing of the
// page layout. The engine itself is in ntx_*.cpp (ntx_index.h has the map).
//
// Keys are compared as unsigned bytes over the full key size (keys are always exactly
// key_size bytes; callers pad with blanks). Equal keys keep insertion order.
//
// A build sorts its entries within a fixed amount of memory (index_build_memory()): the
// entries of a larger table are sorted in runs of that size, the runs are written to a
// temporary file in the index file's folder and merged from there while the tree is laid
// down. The temporary file is made new (never through a link) and unlinked at once, so it
// has no name left to clean up whichever way the program ends; its space is returned when
// the build closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wos {

struct NtxEntry {
  std::string key;  // exactly key_size bytes
  std::uint32_t recno;
};

// The entries of a build, handed over one at a time in record order.
class NtxEntrySource {
 public:
  virtual ~NtxEntrySource() = default;
  // The next entry's key (cut or blank-padded to the key size by the build) and record
  // number; false after the last entry.
  virtual bool next(std::string& key, std::uint32_t& recno) = 0;
};

// Bytes a build may hold entries in before it sorts them in runs through a temporary
// file (8 MiB unless set; at least one entry is always held). An entry of a key of K
// bytes takes K + kBuildEntryOverhead bytes.
inline constexpr std::size_t kBuildEntryOverhead = 28;
void set_index_build_memory(std::size_t bytes);
std::size_t index_build_memory();
// How many sorted runs the last build wrote to its temporary file (0: it sorted in memory).
std::size_t index_build_spilled_runs();

class NtxFile {
 public:
  virtual ~NtxFile() = default;

  // Builds a new file (replacing any), from the entries of every record in record order:
  // sorted stably; with `unique`, only the entry with the lowest record number of each
  // key is kept. Raises "Create error" (retry allowed) and returns nullptr when the
  // handler gives up. The cursor is on the first entry.
  static std::unique_ptr<NtxFile> create(const std::string& path, const std::string& key_expression,
                                         std::uint16_t key_size, bool unique, NtxEntrySource& entries);
  // The same from entries held in a vector (in record order).
  static std::unique_ptr<NtxFile> create(const std::string& path, const std::string& key_expression,
                                         std::uint16_t key_size, bool unique, std::vector<NtxEntry> entries);
  // Opens an existing file (ORDLISTADD) with the header checks; raises "Open error" or
  // "Corruption detected" and returns nullptr when it cannot be used.
  static std::unique_ptr<NtxFile> open(const std::string& path);

  virtual const std::string& key_expression() const = 0;
  virtual std::uint16_t key_size() const = 0;
  virtual bool unique() const = 0;

  // Cursor. Each returns whether the cursor now stands on an entry (false: off the end,
  // or before the first entry for prev()).
  virtual bool first() = 0;
  virtual bool last() = 0;
  virtual bool next() = 0;
  virtual bool prev() = 0;
  // The first entry whose key begins with `prefix` (already cut to key_size by the
  // caller); an empty prefix finds the first entry. False (cursor off the end) on a miss.
  virtual bool seek(std::string_view prefix) = 0;
  // Puts the cursor on the entry (key, recno) if present; false otherwise.
  virtual bool find_entry(std::string_view key, std::uint32_t recno) = 0;
  virtual std::uint32_t recno() const = 0;  // 0 when off the ends
  virtual std::string_view key() const = 0;

  // Maintenance on commit. insert into a unique index whose key is present does nothing.
  virtual void insert(std::string_view key, std::uint32_t recno) = 0;
  virtual void remove(std::string_view key, std::uint32_t recno) = 0;
  // Replaces every entry (pack's rebuild); same rules as create().
  virtual void rebuild(NtxEntrySource& entries) = 0;
  void rebuild(std::vector<NtxEntry> entries);

  // Writes changed pages and the header (nothing when nothing changed) and closes.
  virtual void close() = 0;
};

}  // namespace wos

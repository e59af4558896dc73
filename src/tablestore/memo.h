// Memo files (".dbt"): 512-byte blocks, block 0 the header
//   0 next free block (u32)   4 block size 512 (u32)   8 "Quendal" 0x00   16..511 zero
// A text starts at the beginning of a block (number >= 1) and ends with 0x1A 0x1A; it
// takes (length + 512) / 512 blocks. New texts always go to the next free block; space
// is reclaimed only by pack, which rebuilds the file with one 0x1A after each text.
// Reading stops at the first 0x1A or the end of the file. Appended texts and the header
// are gathered in memory and written in large pieces (before a read, a pack and at close).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tablestore/queued_writes.h"
#include "tablestore/writeback.h"

namespace wos {

class MemoFile {
 public:
  static constexpr std::uint32_t kBlockSize = 512;
  // A text longer than this is taken as a damaged file (corruption) rather than read.
  static constexpr std::uint64_t kMaxText = 64u << 20;

  // Creates (replacing) the file with its header; raises "Create error" 1005 (retry,
  // default) and returns nullptr when the handler gives up.
  static std::unique_ptr<MemoFile> create(const std::string& path);
  // Opens exclusively; raises "Open error" 1002 and returns nullptr when given up.
  static std::unique_ptr<MemoFile> open(const std::string& path);
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  const std::string& path() const { return path_; }
  // The text at `block` ("" for block 0 or past the end of the file). A text without a
  // terminator runs to the end of the file.
  std::string read(std::uint64_t block);
  // Appends the text at the next free block and rewrites the header; returns the block
  // (0 for an empty text, nothing written).
  std::uint64_t write(std::string_view text);

  // Pack: a fresh memo file is built in a temporary file beside this one; `copy` moves
  // one text (returns its new block), `finish` writes the result over this file.
  bool pack_begin();  // false when no temporary file could be made (given up)
  std::uint64_t pack_copy(std::uint64_t old_block);
  void pack_finish();
  // Writes the gathered texts and a changed header and waits for the writes; a failed
  // write raises "Write error".
  void flush();
  // Closes the file. Whatever is still gathered is written without raising failures: a
  // table closes its memo file this way also while the program is ending, so the table
  // flushes first when failures can still be reported.
  void close();

 private:
  static constexpr std::size_t kFlushAt = 1u << 20;
  // Hands the gathered texts and a changed header to the writer (queued_writes.h).
  void hand_over();
  MemoFile(std::string path, int fd);
  void write_header();
  void write_at(int fd, const std::string& name, const char* data, std::size_t n, std::uint64_t offset);

  std::string path_;
  int fd_ = -1;
  QueuedWrites writes_;   // of the texts and headers written to fd_
  WriteBack write_back_;  // of the texts written to fd_
  unsigned char header_[kBlockSize] = {};
  int temp_fd_ = -1;
  std::string temp_path_;  // "" while the fresh file has no name (files.h: create_temporary)
  std::uint64_t temp_size_ = 0;
  std::uint64_t size_ = 0;  // the file's size, gathered texts included
  std::string pending_;     // gathered texts, to be written at pending_offset_
  std::uint64_t pending_offset_ = 0;
  bool header_dirty_ = false;
};

}  // namespace wos

#include "tablestore/memo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tablestore/dbf.h"
#include "values/files.h"

namespace wos {

namespace {
constexpr std::size_t kNextFree = 0;
constexpr std::size_t kBlockSizeField = 4;
constexpr std::size_t kSignature = 8;
constexpr char kSignatureText[] = "Quendal";  // followed by 0x00
constexpr std::size_t kCopyChunk = 65536;
constexpr std::size_t kFirstRead = 4096;  // a text's first read; later reads double
constexpr std::size_t kMaxRead = 1u << 20;

int os_code(int err) { return dbf::os_code_of(err); }
}  // namespace

MemoFile::MemoFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

MemoFile::~MemoFile() {
  // A memo file dropped without close() (the table could not be opened whole) still gets
  // its gathered texts; failures can no longer be reported here.
  if (fd_ >= 0) hand_over();
  writes_.detach();
  if (temp_fd_ >= 0) {
    ::close(temp_fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  }
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<MemoFile> MemoFile::create(const std::string& path) {
  for (;;) {
    int fd = dbf::create_locked(path);
    if (fd >= 0) {
      std::unique_ptr<MemoFile> m(new MemoFile(path, fd));
      m->writes_.attach(fd, path);
      dbf::put_u32(m->header_ + kNextFree, 1);
      dbf::put_u32(m->header_ + kBlockSizeField, kBlockSize);
      std::memcpy(m->header_ + kSignature, kSignatureText, sizeof kSignatureText);
      try {
        m->write_header();
      } catch (...) {
        // A memo file without its header is none: removed again (its table goes too).
        m.reset();
        ::unlink(path.c_str());
        throw;
      }
      m->size_ = kBlockSize;
      return m;
    }
    int err = errno;
    if (!dbf::raise_wants_retry(dbf::kMemoCreateFailure, path, {}, os_code(err))) return nullptr;
  }
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path) {
  for (;;) {
    int fd = dbf::open_locked(path, true);
    if (fd >= 0) {
      std::unique_ptr<MemoFile> m(new MemoFile(path, fd));
      m->writes_.attach(fd, path);
      // A header cut short reads as zeros; the next free block is then taken from the size.
      ssize_t got = ::pread(fd, m->header_, kBlockSize, 0);
      if (got < 0) {
        dbf::raise_wants_retry(dbf::kMemoReadFailure, path);
        return nullptr;
      }
      struct stat st {};
      m->size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      return m;
    }
    int err = errno;
    if (!dbf::raise_wants_retry(dbf::kMemoOpenFailure, path, {}, os_code(err))) return nullptr;
  }
}

void MemoFile::hand_over() {
  if (!pending_.empty()) {
    write_back_.wrote(fd_, pending_.size(), path_);
    std::string texts = QueuedWrites::spare_buffer(kFlushAt + kFlushAt / 4);
    texts.swap(pending_);
    writes_.write(std::move(texts), pending_offset_);
  }
  if (header_dirty_) {
    header_dirty_ = false;
    writes_.write(reinterpret_cast<const char*>(header_), kBlockSize, 0);
  }
}

void MemoFile::flush() {
  hand_over();
  if (!writes_.settle()) writes_.raise_failure();
}

void MemoFile::write_at(int fd, const std::string& name, const char* data, std::size_t n,
                        std::uint64_t offset) {
  const std::size_t all = n;
  while (n > 0) {
    ssize_t put = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      dbf::raise_wants_retry(dbf::kWriteFailure, name, {}, put < 0 ? os_code_from_errno(errno) : 0);
      return;
    }
    data += put;
    n -= static_cast<std::size_t>(put);
    offset += static_cast<std::uint64_t>(put);
  }
  if (fd == fd_) write_back_.wrote(fd, all, name);
}

void MemoFile::write_header() { write_at(fd_, path_, reinterpret_cast<const char*>(header_), kBlockSize, 0); }

std::string MemoFile::read(std::uint64_t block) {
  std::string text;
  if (block == 0) return text;
  flush();
  std::uint64_t offset = block * kBlockSize;
  // Read straight into the text: a few blocks first (most texts end there), then twice
  // as much each time, never further than one byte past the longest text taken.
  std::size_t chunk = kFirstRead;
  for (;;) {
    const std::size_t have = text.size();
    const std::size_t want = std::min<std::size_t>(chunk, kMaxText + 1 - have);
    text.resize(have + want);
    ssize_t got = ::pread(fd_, text.data() + have, want, static_cast<off_t>(offset));
    if (got < 0) {
      text.resize(have);
      if (errno == EINTR) continue;
      dbf::raise_wants_retry(dbf::kMemoReadFailure, path_, {}, os_code_from_errno(errno));
      return {};
    }
    text.resize(have + static_cast<std::size_t>(got));
    if (got == 0) return text;
    const void* end = std::memchr(text.data() + have, dbf::kEndOfFile, static_cast<std::size_t>(got));
    if (end) text.resize(static_cast<std::size_t>(static_cast<const char*>(end) - text.data()));
    if (text.size() > kMaxText) {
      dbf::raise_wants_retry(dbf::kBlockFailure, path_);
      return {};
    }
    if (end) return text;
    offset += static_cast<std::uint64_t>(got);
    chunk = std::min(chunk * 2, kMaxRead);
  }
}

std::uint64_t MemoFile::write(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t next = dbf::get_u32(header_ + kNextFree);
  // A next-free block of 0 (the header) or one past the end of the file comes from a
  // damaged header: the text then goes to the end of the file.
  std::uint64_t end_block = (size_ + kBlockSize - 1) / kBlockSize;
  if (next == 0 || next > end_block) next = std::max<std::uint64_t>(1, end_block);
  const std::uint64_t offset = next * kBlockSize;
  // Texts are gathered and written in large pieces; the gap up to a block boundary
  // holds zeros, as a file extended past its end would.
  if (!pending_.empty() && offset < pending_offset_ + pending_.size()) hand_over();
  if (pending_.empty()) pending_offset_ = offset;
  pending_.resize(static_cast<std::size_t>(offset - pending_offset_), '\0');
  pending_.append(text);
  pending_.append(2, dbf::kEndOfFile);
  size_ = std::max(size_, pending_offset_ + pending_.size());
  std::uint64_t after = next + (text.size() + kBlockSize) / kBlockSize;
  dbf::put_u32(header_ + kNextFree, static_cast<std::uint32_t>(after));
  header_dirty_ = true;
  if (pending_.size() >= kFlushAt) hand_over();
  return next;
}

bool MemoFile::pack_begin() {
  flush();
  // The fresh memo file is a temporary file beside this one (files.h); a failure to make it
  // names the memo file it was to rebuild.
  for (;;) {
    std::string name;
    int fd = create_temporary_beside(path_, name);
    if (fd >= 0) {
      temp_fd_ = fd;
      temp_path_ = std::move(name);
      break;
    }
    int err = errno;
    if (!dbf::raise_wants_retry(dbf::kMemoCreateFailure, path_, {}, os_code_from_errno(err))) return false;
  }
  unsigned char fresh[kBlockSize] = {};
  dbf::put_u32(fresh + kNextFree, 1);
  dbf::put_u32(fresh + kBlockSizeField, kBlockSize);
  std::memcpy(fresh + kSignature, kSignatureText, sizeof kSignatureText);
  write_at(temp_fd_, path_, reinterpret_cast<const char*>(fresh), kBlockSize, 0);
  temp_size_ = kBlockSize;
  return true;
}

std::uint64_t MemoFile::pack_copy(std::uint64_t old_block) {
  if (old_block == 0 || temp_fd_ < 0) return 0;
  std::string text = read(old_block);
  text.push_back(dbf::kEndOfFile);
  std::uint64_t block = (temp_size_ + kBlockSize - 1) / kBlockSize;
  write_at(temp_fd_, path_, text.data(), text.size(), block * kBlockSize);
  temp_size_ = block * kBlockSize + text.size();
  return block;
}

void MemoFile::pack_finish() {
  if (temp_fd_ < 0) return;
  unsigned char next[4];
  dbf::put_u32(next, static_cast<std::uint32_t>((temp_size_ + kBlockSize - 1) / kBlockSize));
  write_at(temp_fd_, path_, reinterpret_cast<const char*>(next), sizeof next, kNextFree);
  std::vector<char> chunk(kCopyChunk);
  for (std::uint64_t off = 0; off < temp_size_;) {
    ssize_t got = ::pread(temp_fd_, chunk.data(), chunk.size(), static_cast<off_t>(off));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      dbf::raise_wants_retry(dbf::kMemoReadFailure, path_, {}, got < 0 ? os_code_from_errno(errno) : 0);
      break;
    }
    write_at(fd_, path_, chunk.data(), static_cast<std::size_t>(got), off);
    off += static_cast<std::uint64_t>(got);
  }
  if (::ftruncate(fd_, static_cast<off_t>(temp_size_)) != 0)
    dbf::raise_wants_retry(dbf::kWriteFailure, path_, {}, os_code_from_errno(errno));
  if (::pread(fd_, header_, kBlockSize, 0) != static_cast<ssize_t>(kBlockSize))
    dbf::raise_wants_retry(dbf::kMemoReadFailure, path_);
  size_ = temp_size_;
  ::close(temp_fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  temp_fd_ = -1;
}

void MemoFile::close() {
  if (fd_ < 0) return;
  hand_over();
  writes_.detach();
  write_back_.closing();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace wos

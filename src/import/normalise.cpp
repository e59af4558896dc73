// Input normalisation: data.txt -> data2.txt.
//
// The input is cut into blocks of 100 bytes. Each block is read into a buffer of 100
// blanks and then, in this order:
//   1. the bytes 255 and then 254 are removed;
//   2. a CR in position 100 is cut off (only a block that lost no byte can have one);
//   3. every LF becomes CR LF;
//   4. every CR CR becomes one CR, left to right over non-overlapping pairs;
//   5. a block without any LF gets the continuation marker: "|||", CR LF, three blanks;
//   6. a short read (the end of the input, an empty read included) is written without
//      its trailing blanks and ends the stage; any other block is written whole.
// So every line ends in CR LF, and a line is broken after each 100-byte block that holds
// no LF; the next piece starts with three blanks and reads as a continuation line.
//
// A glued first line ("FN ISI Export Format VR 1.0 PT J", downloads/download_format.h) is
// read as the lines it stands for, each ended as the first line is (CR LF or LF), before
// the input is cut into blocks: data2.txt then holds the lines "FN ...", "VR ..." and
// "PT ...", exactly as for a download that has them on lines of their own.
//
// Files are read and written in large chunks (a whole number of blocks), so memory does
// not depend on the size of the input and there is no system call per block. Opening,
// creating, reading and writing failures go to the failure handler with the file name
// and the operating-system code; "Default" goes on as the stage would without the file
// (an unreadable input reads as empty; output that cannot be written is dropped).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/progress.h"
#include "downloads/download_format.h"
#include "import/import.h"
#include "import/import_common.h"
#include "tablestore/writeback.h"
#include "values/failure.h"
#include "values/files.h"

namespace wos {
namespace {

constexpr const char* kInputName = "data.txt";
constexpr const char* kOutputName = "data2.txt";

constexpr std::size_t kBlockSize = 100;
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kBreakMarker[] = {'|', '|', '|', kCR, kLF, ' ', ' ', ' '};
// A block at most doubles when every byte is an LF, plus the marker.
constexpr std::size_t kMaxBlockOutput = 2 * kBlockSize + sizeof(kBreakMarker);

constexpr std::size_t kChunkSize = 10000 * kBlockSize;  // 1,000,000 bytes of input per read
constexpr std::size_t kChunkSlack = 16;                 // room for the line ends a glued first line gains
constexpr std::size_t kOutputCapacity = 1 << 21;
static_assert(kChunkSize > kGluedLineLimit + 2, "the first read holds a whole glued first line");

// data.txt, read a chunk at a time and handed out in blocks of 100 bytes. A block is
// shorter only at the end of the input, exactly as a read of 100 bytes would give it.
class BlockSource {
 public:
  BlockSource() : chunk_(kChunkSize + kChunkSlack) {
    for (;;) {
      fd_ = ::open(kInputName, O_RDONLY | O_CLOEXEC);
      if (fd_ >= 0) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
        return;
      }
      if (raise_text_file_failure("BASE", kOpenError, 1001, kInputName, errno, true) != Answer::kRetry)
        return;
    }
  }
  ~BlockSource() {
    if (fd_ >= 0) ::close(fd_);
  }
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  // The input's size in bytes, as it was when it was opened (0 when unknown).
  std::uint64_t size() const { return size_; }

  // The next block: its bytes and their number n (0..100).
  std::size_t next(const char*& bytes) {
    if (filled_ - pos_ < kBlockSize && fd_ >= 0) refill();
    const std::size_t n = std::min(kBlockSize, filled_ - pos_);
    bytes = chunk_.data() + pos_;
    pos_ += n;
    return n;
  }

 private:
  // Moves the bytes not yet handed out to the front and fills the chunk after them as far
  // as the input goes; a read error ends the input. The first fill reads a glued first
  // line as the lines it stands for.
  void refill() {
    std::memmove(chunk_.data(), chunk_.data() + pos_, filled_ - pos_);
    filled_ -= pos_;
    pos_ = 0;
    while (fd_ >= 0 && filled_ < kChunkSize) {
      const ssize_t got = ::read(fd_, chunk_.data() + filled_, kChunkSize - filled_);
      if (got > 0) {
        filled_ += static_cast<std::size_t>(got);
        progress_advance(static_cast<std::uint64_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        if (got < 0) raise_text_file_failure("BASE", kReadError, 1010, kInputName, errno, false);
        ::close(fd_);
        fd_ = -1;
      }
    }
    if (first_fill_) unglue_first_line();
    first_fill_ = false;
  }

  // The first line, when it is glued, becomes its pieces, each ended as the line is.
  void unglue_first_line() {
    const std::string_view filled(chunk_.data(), filled_);
    const std::size_t lf = filled.find(kLF);
    if (lf == std::string_view::npos && fd_ >= 0) return;  // longer than any glued line
    std::string_view line = filled.substr(0, lf);
    const bool crlf = lf != std::string_view::npos && line.ends_with(kCR);
    if (crlf) line.remove_suffix(1);
    const std::vector<std::string_view> pieces = glued_first_line(line);
    if (pieces.empty()) return;
    std::string lines;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) lines += crlf ? "\r\n" : "\n";
      lines += pieces[i];
    }
    // The pieces are the line less the cut separators; each cut gains a line end instead,
    // so the line may grow (by at most two bytes a cut) or shrink.
    std::memmove(chunk_.data() + lines.size(), chunk_.data() + line.size(), filled_ - line.size());
    std::memcpy(chunk_.data(), lines.data(), lines.size());
    filled_ = filled_ - line.size() + lines.size();
  }

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<char> chunk_;  // kChunkSize bytes of input, and room to spare
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  bool first_fill_ = true;
};

// data2.txt, written a large buffer at a time. A write that does not go through raises
// the write error once; after "Default" the rest of the output is dropped.
class Data2Sink {
 public:
  Data2Sink() {
    buffer_.reserve(kOutputCapacity);
    FERASE(kOutputName);
    for (;;) {
      fd_ = create_new_file(kOutputName);
      if (fd_ >= 0) return;
      if (raise_text_file_failure("BASE", kCreateError, 1004, kOutputName, errno, true) != Answer::kRetry)
        return;
    }
  }
  ~Data2Sink() {
    if (fd_ >= 0) ::close(fd_);
  }
  Data2Sink(const Data2Sink&) = delete;
  Data2Sink& operator=(const Data2Sink&) = delete;

  void write(const char* bytes, std::size_t n) {
    if (buffer_.size() + n > kOutputCapacity) flush();
    buffer_.insert(buffer_.end(), bytes, bytes + n);
  }

  void close() {
    flush();
    write_back_.closing();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  void flush() {
    std::size_t done = 0;
    while (fd_ >= 0 && done < buffer_.size()) {
      const ssize_t put = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        const int err = put < 0 ? errno : ENOSPC;
        raise_text_file_failure("BASE", kWriteError, 1011, kOutputName, err, false);
        write_back_.forget();
        ::close(fd_);
        fd_ = -1;
      }
    }
    if (fd_ >= 0) write_back_.wrote(fd_, done, kOutputName, write_failure);
    buffer_.clear();
  }

  // What a failed write of data2.txt raises (the os_code aside).
  static Failure write_failure(const std::string& file) {
    return text_file_failure("BASE", kWriteError, 1011, file, 0, false);
  }

  int fd_ = -1;
  WriteBack write_back_;
  std::vector<char> buffer_;
};

// Steps 1 to 5 for one block of n bytes (n <= 100); `out` receives the normalised block
// (the blank padding of a short block included) and its length is returned.
// A full block without the bytes 255 and 254 in which every CR is followed by an LF (the
// usual case, with LF or CR LF line ends) only has its bare LFs widened to CR LF: a CR LF
// becomes CR CR LF and then CR LF again, and there is nothing else for the steps to do.
bool is_plain_block(const char* in, std::size_t n) {
  if (n != kBlockSize || std::memchr(in, '\xFF', n) != nullptr || std::memchr(in, '\xFE', n) != nullptr)
    return false;
  for (const char* p = in;
       (p = static_cast<const char*>(std::memchr(p, kCR, n - static_cast<std::size_t>(p - in)))) != nullptr;
       ++p)
    if (p + 1 == in + n || p[1] != kLF) return false;
  return true;
}

std::size_t normalise_plain_block(const char* in, char* out) {
  std::size_t len = 0;
  bool has_lf = false;
  const char* p = in;
  const char* const end = in + kBlockSize;
  for (;;) {
    const auto* lf = static_cast<const char*>(std::memchr(p, kLF, static_cast<std::size_t>(end - p)));
    const char* stop = lf != nullptr ? lf : end;
    std::memcpy(out + len, p, static_cast<std::size_t>(stop - p));
    len += static_cast<std::size_t>(stop - p);
    if (lf == nullptr) break;
    if (lf == in || lf[-1] != kCR) out[len++] = kCR;
    out[len++] = kLF;
    has_lf = true;
    p = lf + 1;
  }
  if (!has_lf) {
    std::memcpy(out + len, kBreakMarker, sizeof(kBreakMarker));
    len += sizeof(kBreakMarker);
  }
  return len;
}

std::size_t normalise_block(const char* in, std::size_t n, char* out) {
  if (is_plain_block(in, n)) return normalise_plain_block(in, out);
  // The buffer of 100 blanks with the bytes read at its start.
  char buffer[kBlockSize];
  std::memset(buffer, ' ', kBlockSize);
  std::memcpy(buffer, in, n);

  // 1. Remove the bytes 255 and 254.
  std::size_t len = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    const auto c = static_cast<unsigned char>(buffer[i]);
    if (c != 255 && c != 254) buffer[len++] = buffer[i];
  }
  // 2. A CR in position 100 is cut off.
  if (len == kBlockSize && buffer[kBlockSize - 1] == kCR) len = kBlockSize - 1;

  // 3. LF -> CR LF.
  char widened[2 * kBlockSize];
  std::size_t wide = 0;
  bool has_lf = false;
  for (std::size_t i = 0; i < len; ++i) {
    if (buffer[i] == kLF) {
      widened[wide++] = kCR;
      has_lf = true;
    }
    widened[wide++] = buffer[i];
  }
  // 4. CR CR -> CR, scanning left to right over non-overlapping pairs.
  std::size_t out_len = 0;
  for (std::size_t i = 0; i < wide; ++i) {
    out[out_len++] = widened[i];
    if (widened[i] == kCR && i + 1 < wide && widened[i + 1] == kCR) ++i;
  }
  // 5. A block without LF is a piece of a longer line: mark the break.
  if (!has_lf) {
    std::memcpy(out + out_len, kBreakMarker, sizeof(kBreakMarker));
    out_len += sizeof(kBreakMarker);
  }
  return out_len;
}

std::size_t without_trailing_blanks(const char* s, std::size_t n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

}  // namespace

void normalise_input() {
  BlockSource input;
  progress_begin("Import: normalising data.txt", input.size(), ProgressUnit::kBytes);
  Data2Sink output;
  char block[kMaxBlockOutput];
  for (;;) {
    const char* bytes = nullptr;
    const std::size_t n = input.next(bytes);
    const std::size_t len = normalise_block(bytes, n, block);
    if (n < kBlockSize) {
      output.write(block, without_trailing_blanks(block, len));
      break;
    }
    output.write(block, len);
  }
  output.close();
  progress_end();
}

}  // namespace wos

/*
 * Turns the bytes of dBASE headers, field descriptors and N and M fields into values and back, and
 * opens, creates and locks the table and memo files that hold them. The encoders build or fill raw
 * bytes and leave the writing to their callers. Opening reports failure as -1 with errno set; the
 * caller maps that through os_code_of, passes it to raise_wants_retry and tries again while the
 * answer is true, as the memo file does. Two flags are shared by all callers: one makes later
 * opens read-only, the other silences failures.
 */
#include "tablestore/dbf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "values/files.h"
#include "values/number.h"

namespace wos::dbf {

// Assembling the value by shifts keeps the stored order little-endian on any host and needs no
// alignment of p.
std::uint32_t get_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t get_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void put_u32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

std::string encode_header(bool has_memo, std::uint32_t count, std::uint16_t header_length,
                          std::uint16_t record_length, std::string_view kept) {
  std::string h(kHeaderSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  p[kHeaderVersion] = has_memo ? kVersionMemo : kVersionPlain;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year already counts from 1900, so 2024 is stored as 124; tm_mon counts from 0 and needs the
  // added 1.
  p[kHeaderYear] = static_cast<unsigned char>(local.tm_year);
  p[kHeaderMonth] = static_cast<unsigned char>(local.tm_mon + 1);
  p[kHeaderDay] = static_cast<unsigned char>(local.tm_mday);
  put_u32(p + kHeaderRecordCount, count);
  put_u16(p + kHeaderLength, header_length);
  put_u16(p + kHeaderRecordLength, record_length);
  // Only a block of exactly 20 bytes is taken over; with any other length, bytes 12 to 31 stay
  // zero.
  if (kept.size() == kHeaderSize - 12) {
    std::memcpy(p + 12, kept.data(), kept.size());
    p[kHeaderIndexFlags] &= 0x01;
  }
  return h;
}

std::string encode_descriptors(const std::vector<Field>& fields) {
  std::string out(fields.size() * kDescriptorSize + 2, '\0');
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    auto* d = reinterpret_cast<unsigned char*>(out.data()) + i * kDescriptorSize;
    // Copying at most 10 bytes into the zeroed buffer leaves byte 10 as the name's terminator.
    std::memcpy(d + kDescName, f.name.data(), std::min(f.name.size(), kDescNameBytes));
    d[kDescType] = static_cast<unsigned char>(f.type);
    switch (f.type) {
      case 'C':
        // A character width may exceed one byte: 300 is stored as 44 here and 1 in the decimals
        // byte, since 1 * 256 + 44 = 300.
        d[kDescWidth] = static_cast<unsigned char>(f.width & 0xFF);
        d[kDescDecimals] = static_cast<unsigned char>((f.width >> 8) & 0xFF);
        break;
      case 'N':
        d[kDescWidth] = static_cast<unsigned char>(f.width);
        d[kDescDecimals] = static_cast<unsigned char>(f.decimals);
        break;
      default:
        d[kDescWidth] = static_cast<unsigned char>(f.width);
        d[kDescDecimals] = 0;
        break;
    }
  }
  out[fields.size() * kDescriptorSize] = kTerminator;
  return out;
}

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string clean_name(std::string_view name) {
  std::size_t b = 0;
  while (b < name.size() && is_space(name[b])) ++b;
  // The trailing trim stops at b, so a name of blanks alone comes out empty.
  std::size_t e = name.size();
  while (e > b && name[e - 1] == ' ') --e;
  std::string out(name.substr(b, e - b));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Number decode_number(std::string_view bytes, int decimals) {
  const int width = static_cast<int>(bytes.size());
  std::size_t i = 0;
  // The usual padding first, eight blanks at a time, then the rule's four bytes.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
  // The pattern is the same byte eight times, so the comparison works in either byte order; memcpy
  // avoids an unaligned read.
  while (i + 8 <= bytes.size()) {
    std::uint64_t eight;
    std::memcpy(&eight, bytes.data() + i, 8);
    if (eight != kEightBlanks) break;
    i += 8;
  }
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  while (i < bytes.size() && is_space(bytes[i])) ++i;
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  if (decimals <= 0) {
    // The common case first: an integer of at most 18 digits (no point, no overflow).
    std::int64_t whole = 0;
    std::size_t j = i;
    // Eighteen digits stay below 10^18, which fits an int64, so this loop needs no overflow check.
    for (; j < bytes.size() && j - i < 18 && bytes[j] >= '0' && bytes[j] <= '9'; ++j)
      whole = whole * 10 + (bytes[j] - '0');
    // A point or a nineteenth digit sends the field to the slower path, which starts again from i.
    // Any other character ends the number, so "12A" reads as 12.
    const bool ended = j == bytes.size() || (bytes[j] != '.' && (bytes[j] < '0' || bytes[j] > '9'));
    if (ended) return Number::integer(negative ? -whole : whole, width);
  }
  // Cleaned digits for the floating conversion: at most the field width (255) plus sign,
  // point and terminator.
  char text[kMaxNumericWidth + 8];
  std::size_t n = 0;
  text[n++] = negative ? '-' : '+';
  bool overflow = false, fraction = false, point = false;
  std::int64_t whole = 0;
  // The bound leaves room for a point and the terminator.
  for (; i < bytes.size() && n < sizeof text - 2; ++i) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      text[n++] = c;
      if (point) {
        // Zeros after the point do not count as a fraction, so "5.00" in a field without decimals
        // still becomes the integer 5.
        if (c != '0') fraction = true;
      } else if (!overflow) {
        // Tests before multiplying, so the sum never overflows: after 922337203685477580 a 7 still
        // fits, an 8 does not.
        if (whole > (INT64_MAX - (c - '0')) / 10)
          overflow = true;
        else
          whole = whole * 10 + (c - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
      text[n++] = c;
    } else {
      break;
    }
  }
  text[n] = '\0';
  if (decimals <= 0 && !overflow && !fraction) return Number::integer(negative ? -whole : whole, width);
  // With no digits at all, only the sign or the sign and a point are in the text, and the value is
  // 0.
  double v = (n > 1 && !(n == 2 && point)) ? std::strtod(text, nullptr) : 0.0;
  if (decimals <= 0) return Number::floating(v, width, 0);
  // The point takes one place: width 10 with 2 decimals leaves 7. A field too narrow for that
  // gives 0, not a negative width.
  return Number::floating(v, std::max(0, width - decimals - 1), decimals);
}

bool encode_number(const Number& n, int width, int decimals, char* out) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (n.is_integer && decimals <= 0) return lay_out_integer(n.i, w, out);  // the common case
  Text text;
  bool fits = str_fits(n, width, decimals, text);
  // The conversion gives exactly `width` characters; guard the record all the same.
  if (!fits || text.size() != w) {
    std::memset(out, '*', w);
    return false;
  }
  std::memcpy(out, text.data(), w);
  return true;
}

bool decode_block(std::string_view bytes, std::uint64_t& block) {
  block = 0;
  // An empty, NUL-led or all-blank field means no memo text and succeeds with block 0.
  if (bytes.empty() || bytes[0] == '\0') return true;
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  if (i == bytes.size()) return true;
  // Once the digits begin, a blank is refused too, so "12 " fails while " 12" gives 12.
  for (; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c < '0' || c > '9') return false;
    // Stops a little short of the 64-bit limit, so the next step cannot wrap.
    if (block > (UINT64_MAX / 10) - 10) return false;
    block = block * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

void encode_block(std::uint64_t block, int width, char* out) {
  std::size_t w = static_cast<std::size_t>(width);
  std::memset(out, ' ', w);
  if (block == 0) return;
  // Digits are filled from the right: block 305 in width 10 gives seven blanks and "305". Block 0
  // stays all blank, which decode_block reads back as 0.
  for (std::size_t i = w; i > 0 && block > 0; --i) {
    out[i - 1] = static_cast<char>('0' + block % 10);
    block /= 10;
  }
}

int os_code_of(int err) { return err == EWOULDBLOCK ? 32 : os_code_from_errno(err); }

namespace {

// flock locks belong to the open file description, so a second open in this same process conflicts
// as another program's would. LOCK_NB makes a held lock fail at once instead of waiting.
bool lock(int fd, bool exclusive) { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0; }

// Whether a plain file under the name is locked through another open description. Only a
// plain file is opened to find out (without following a link, and without waiting should
// it have turned into a pipe meanwhile).
bool in_use(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // errno is read before the close, which could change it. If the lock was obtained, closing the
  // descriptor gives it up again.
  const bool held = !lock(fd, true) && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Locks a descriptor just opened; on failure it is closed and -1 returned with errno kept.
int locked_or_closed(int fd, bool exclusive) {
  // A failed open passes straight through with its own errno.
  if (fd < 0 || lock(fd, exclusive)) return fd;
  const int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

}  // namespace

namespace {
// Consulted at each open, so descriptors already open keep their mode and lock.
bool g_read_only = false;
}  // namespace

void set_read_only(bool read_only) { g_read_only = read_only; }
bool read_only() { return g_read_only; }

int open_locked(const std::string& path, bool exclusive) {
  if (g_read_only) return locked_or_closed(open_for_reading(path), false);
  return locked_or_closed(open_for_update(path), exclusive);
}

int create_locked(const std::string& path) {
  // Must come before create_new_file: a lock does not stop the name from being erased, and the
  // holder would be left with a file no longer reachable by name.
  if (in_use(path)) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return locked_or_closed(create_new_file(path), true);
}

Failure make_failure(const FailureSpec& kind, std::string file, std::string operation, int os_code) {
  Failure f;
  f.generic_code = kind.generic;
  // Kinds without a description leave the failure's own default in place.
  if (kind.description) f.description = kind.description;
  f.subsystem = kind.subsystem;
  f.subcode = kind.subcode;
  f.file_name = std::move(file);
  f.operation = std::move(operation);
  f.os_code = os_code;
  f.can_retry = kind.retry;
  f.can_default = kind.default_;
  return f;
}

namespace {
bool g_quiet = false;
}  // namespace

void set_quiet_failures(bool quiet) { g_quiet = quiet; }
bool quiet_failures() { return g_quiet; }

bool raise_wants_retry(const FailureSpec& kind, std::string file, std::string operation, int os_code) {
  // Quiet mode answers false, so a caller's retry loop ends and the operation gives up.
  if (g_quiet) return false;
  Outcome o = raise_failure(make_failure(kind, std::move(file), std::move(operation), os_code));
  // A retry answer counts only for kinds that allow one, so callers may loop on true without
  // checking the kind.
  return o.answer == Answer::kRetry && kind.retry;
}

}  // namespace wos::dbf

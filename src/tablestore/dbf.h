// dBASE table file layout: the 32-byte header, 32-byte field descriptors, the header
// terminator 0x0D 0x00, fixed-length records and the end-of-file byte 0x1A; the
// encodings of the C, N and M field types; and the failures these files raise.
//
//   header  0 version (0x03, or 0x83 with a memo field)   1..3 date (year-1900, month, day)
//           4 record count (u32)   8 header length (u16) = 32 + 32 * fields + 2
//          10 record length (u16) = 1 + sum of widths     12..31 zero on creation,
//             written back as read on a rewrite (byte 28: only bit 0 kept)
//   field  0 name (10 bytes + 0x00)  11 type  16 width (C: low byte)  17 decimals (C: high
//          byte of the width)  18..31 zero
//   record byte 0 ' ' live / '*' deleted, then the fields in descriptor order
//
// All integers are little-endian. A table has at most 2,046 fields and records of at
// most 65,535 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "values/failure.h"
#include "values/value.h"

namespace wos::dbf {

// ---- Layout -------------------------------------------------------------------------------
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kHeaderVersion = 0;
inline constexpr std::size_t kHeaderYear = 1;
inline constexpr std::size_t kHeaderMonth = 2;
inline constexpr std::size_t kHeaderDay = 3;
inline constexpr std::size_t kHeaderRecordCount = 4;
inline constexpr std::size_t kHeaderLength = 8;
inline constexpr std::size_t kHeaderRecordLength = 10;
inline constexpr std::size_t kHeaderIndexFlags = 28;  // bit 0 kept on a rewrite
inline constexpr std::size_t kDescName = 0;
inline constexpr std::size_t kDescNameBytes = 10;  // byte 10 is always 0x00
inline constexpr std::size_t kDescType = 11;
inline constexpr std::size_t kDescWidth = 16;
inline constexpr std::size_t kDescDecimals = 17;
inline constexpr char kTerminator = 0x0D;
inline constexpr char kEndOfFile = 0x1A;
inline constexpr char kLive = ' ';
inline constexpr char kDeleted = '*';
inline constexpr std::uint8_t kVersionPlain = 0x03;
inline constexpr std::uint8_t kVersionMemo = 0x83;
inline constexpr std::size_t kMaxFields = 2046;
inline constexpr std::size_t kMaxRecordLength = 65535;
inline constexpr int kMaxNumericWidth = 255;
inline constexpr int kMemoWidth = 10;
inline constexpr std::size_t kMaxNameLength = 10;

// ---- Subcodes -----------------------------------------------------------------------------
inline constexpr int kSubOpen = 1001;
inline constexpr int kSubMemoOpen = 1002;
inline constexpr int kSubCreate = 1004;
inline constexpr int kSubMemoCreate = 1005;
inline constexpr int kSubRead = 1010;
inline constexpr int kSubWrite = 1011;
inline constexpr int kSubCorruption = 1012;
inline constexpr int kSubDataType = 1020;
inline constexpr int kSubDataWidth = 1021;
inline constexpr int kSubTooManyFields = 1021;
inline constexpr int kSubExclusive = 1023;
inline constexpr int kSubNotIndexed = 1201;
inline constexpr int kSubArgument = 1014;    // DBCMD
inline constexpr int kSubAliasInUse = 1011;  // DBCMD
inline constexpr int kSubNotInUse = 2001;    // DBCMD
inline constexpr int kSubVariable = 1003;    // BASE

struct Field {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // 'C', 'N' or 'M'
  int width = 0;
  int decimals = 0;
  std::size_t offset = 0;  // within the record (the first field at 1)
};

// Builds the 32-byte header. `kept` holds bytes 12..31 as read (zeros for a new file).
std::string encode_header(bool has_memo, std::uint32_t count, std::uint16_t header_length,
                          std::uint16_t record_length, std::string_view kept);
// Descriptors, terminator 0x0D 0x00 (not the end-of-file byte).
std::string encode_descriptors(const std::vector<Field>& fields);

std::uint32_t get_u32(const unsigned char* p);
std::uint16_t get_u16(const unsigned char* p);
void put_u32(unsigned char* p, std::uint32_t v);
void put_u16(unsigned char* p, std::uint16_t v);

// The name rule for field names given as text: leading blanks, tabs, CR and LF skipped,
// upper-cased, trailing blanks removed.
std::string clean_name(std::string_view name);

// N field: the value as text (blanks, sign, digits, point); blanks read 0. Integer of width
// w with 0 decimals, else floating with width w - d - 1 and d decimals.
Number decode_number(std::string_view bytes, int decimals);
// Writes the number into `out` (exactly width bytes); false when it does not fit (all '*').
bool encode_number(const Number& n, int width, int decimals, char* out);

// M field: the block number; false when the field is neither blank, NUL-led, nor blanks
// followed by digits.
bool decode_block(std::string_view bytes, std::uint64_t& block);
void encode_block(std::uint64_t block, int width, char* out);

// The OS code a failure carries for errno `err`: 32 when a lock is held elsewhere.
int os_code_of(int err);

// ---- Table and memo files on disk ------------------------------------------------------------
// Opens an existing table or memo file for reading and writing and locks it, exclusively or
// shared. A symbolic link under the name is refused (ELOOP, OS code 5), a lock held by
// another work area or program fails with EWOULDBLOCK (OS code 32). -1 with errno set.
// While tables are opened for reading only (set_read_only), the file is opened for reading
// alone, with a shared lock, whatever `exclusive` says: readers share it, a writer's
// exclusive lock keeps them out.
int open_locked(const std::string& path, bool exclusive);
// Tables and memo files opened from now on are read, never written (the report's reading).
void set_read_only(bool read_only);
bool read_only();
// Makes a new, empty table or memo file under `path`, locked exclusively: the name is
// erased and the file made anew, never through a symbolic link (create_new_file). A file
// under the name that is in use (locked by a table open in another work area or program)
// is not replaced: -1 with EWOULDBLOCK. -1 with errno set on any failure.
int create_locked(const std::string& path);

// ---- Failures ------------------------------------------------------------------------------
struct FailureSpec {
  int generic;
  const char* subsystem;
  int subcode;
  bool retry;
  bool default_;
  const char* description = nullptr;  // kOther failures
};

Failure make_failure(const FailureSpec& kind, std::string file, std::string operation = {}, int os_code = 0);
// While set (closing every table at the end of the program) failures are not raised:
// the operation gives up as on "Default".
void set_quiet_failures(bool quiet);
bool quiet_failures();
// Failures are quiet while one lives; the setting before it comes back after.
class QuietFailures {
 public:
  QuietFailures() : before_(quiet_failures()) { set_quiet_failures(true); }
  ~QuietFailures() { set_quiet_failures(before_); }
  QuietFailures(const QuietFailures&) = delete;
  QuietFailures& operator=(const QuietFailures&) = delete;

 private:
  bool before_;
};
// The steps of closing a file, each run even when one before it failed (a full disk, a
// Quit, a cancel), so that the file is left whole as far as it can be: the steps after a
// failure raise nothing more, and finish() passes the first failure on.
class EveryStep {
 public:
  template <typename F>
  void run(F&& step) {
    if (first_) {
      QuietFailures quiet;
      try {
        step();
      } catch (...) {
      }
      return;
    }
    try {
      step();
    } catch (...) {
      first_ = std::current_exception();
    }
  }
  void finish() {
    if (first_) std::rethrow_exception(std::exchange(first_, nullptr));
  }

 private:
  std::exception_ptr first_;
};
// Raises the failure; true when the handler asked for a retry.
bool raise_wants_retry(const FailureSpec& kind, std::string file, std::string operation = {},
                       int os_code = 0);

inline constexpr FailureSpec kOpenFailure{kOpenError, "DBFNTX", kSubOpen, true, true};
inline constexpr FailureSpec kCreateFailure{kCreateError, "DBFNTX", kSubCreate, true, true};
inline constexpr FailureSpec kHeaderReadFailure{kReadError, "DBFNTX", kSubRead, true, true};
inline constexpr FailureSpec kVersionFailure{kCorruption, "DBFNTX", kSubCorruption, true, true};
inline constexpr FailureSpec kDescriptorFailure{kCorruption, "DBFNTX", kSubCorruption, false, true};
inline constexpr FailureSpec kBlockFailure{kCorruption, "DBFNTX", kSubCorruption, false, true};
inline constexpr FailureSpec kRecordReadFailure{kReadError, "DBFNTX", kSubRead, false, false};
inline constexpr FailureSpec kWriteFailure{kWriteError, "DBFNTX", kSubWrite, false, false};
inline constexpr FailureSpec kDataTypeFailure{kDataTypeError, "DBFNTX", kSubDataType, false, true};
inline constexpr FailureSpec kDataWidthFailure{kDataWidthError, "DBFNTX", kSubDataWidth, false, true};
inline constexpr FailureSpec kTooManyFieldsFailure{kCreateError, "DBFNTX", kSubTooManyFields, false, false};
inline constexpr FailureSpec kArgumentFailure{kArgumentError, "DBCMD", kSubArgument, false, false};
inline constexpr FailureSpec kMemoOpenFailure{kOpenError, "DBFNTX", kSubMemoOpen, true, true};
inline constexpr FailureSpec kMemoCreateFailure{kCreateError, "DBFNTX", kSubMemoCreate, true, true};
inline constexpr FailureSpec kMemoReadFailure{kReadError, "DBFNTX", kSubRead, false, false};
inline constexpr FailureSpec kNotInUseFailure{kWorkareaNotInUse, "DBCMD", kSubNotInUse, false, false};
inline constexpr FailureSpec kVariableFailure{kVariableNotExist, "BASE", kSubVariable, true, false};
inline constexpr FailureSpec kAliasFailure{kOther, "DBCMD", kSubAliasInUse,
                                           false,  true,    "Alias already in use"};
inline constexpr FailureSpec kExclusiveFailure{kOther, "DBFNTX", kSubExclusive,
                                               false,  true,     "Exclusive required"};
inline constexpr FailureSpec kNotIndexedFailure{kOther, "DBFNTX", kSubNotIndexed,
                                                false,  true,     "Workarea not indexed"};
inline constexpr FailureSpec kIndexCorruptFailure{kCorruption, "DBFNTX", kSubCorruption, false, true};

}  // namespace wos::dbf

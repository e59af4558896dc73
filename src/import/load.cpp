// Loading the tagged lines and pass 1: the core records.
//
// Loading:
//   1. "Processing. Please wait." at row 13
//   2. data opened in area 1 and emptied
//   3. the lines of data2.txt appended as fixed-width text (DATA its first 210
//      characters, FIELDN the next 3)
//   4. the tag split off: FIELDN := the first 3 characters of DATA, DATA := DATA from its
//      4th character on (steps 3 and 4 in one walk, below)
//   5. stage reset; exclusive opening on
// Pass 1:
//   1. core opened in area 2 and emptied; data in area 1 from its first line
//   2. the first line whose tag contains "PT", and one line forward
//   3. per publication: the holders set to a blank; its lines read up to the next "PT "
//      line or the end, each listed tag putting its text into its holder (a later line
//      replaces an earlier one); a core record appended with the 24 assignments below
//   4. after a "PT " line the next publication follows without testing for the end, so a
//      "PT " line that is the last line still gets its (blank) core record
//
// The k-th publication is the k-th record of core, with the paper key "n" followed by k.
//
// Pass 1 reads back exactly the lines the load appends, in the same order, so it is fed
// each line as it is appended (its tag and text as the record holds them) instead of
// walking data again: core is opened and emptied before the load rather than after it,
// and the files come out the same.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/progress.h"
#include "import/import.h"
#include "import/import_common.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

// ---- Loading -------------------------------------------------------------------------

void show_loading_message() {
  DEVPOS(13, 1);
  DEVOUT("Processing. Please wait.");
}

void open_and_empty_data() {
  use_in_area(kDataArea, "data");
  empty_current_table();
}

// Steps 3 and 4 in one walk. Appending data2.txt as fixed-width text gives each line
// (its bytes up to the first CR LF) one record, DATA its first 210 bytes and FIELDN the
// next 3, and the two sweeps then set FIELDN to the first 3 bytes of DATA and DATA to
// the rest. So every line ends up as FIELDN = bytes 1-3 and DATA = bytes 4-210, padded
// with blanks; bytes beyond 210 are dropped. The lines follow the fixed-width import's
// reading exactly: only CR LF ends a line (a lone CR or LF is data), a last line without
// CR LF still counts, and one 0x1A that ends the file is not data. Appending the split
// lines directly spares a second write of the whole table.
class Data2Lines {
 public:
  static constexpr std::size_t kKept = 210;  // bytes of a line that reach the record

  // Feeds the next bytes of data2.txt; each line that ends (at CR LF) goes to on_line.
  template <typename OnLine>
  void feed(const char* p, const char* end, OnLine&& on_line) {
    while (p < end) {
      if (pending_cr_) {
        pending_cr_ = false;
        if (*p == '\n') {
          on_line(std::string_view(line_));
          line_.clear();
          length_ = 0;
          ++p;
          continue;
        }
        add("\r", 1);
      }
      const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      const char* stop = cr != nullptr ? cr : end;
      add(p, static_cast<std::size_t>(stop - p));
      if (cr == nullptr) break;
      pending_cr_ = true;
      p = cr + 1;
    }
  }
  // After the last bytes: a last line without CR LF.
  template <typename OnLine>
  void finish(OnLine&& on_line) {
    if (pending_cr_) add("\r", 1);
    pending_cr_ = false;
    if (length_ > 0) on_line(std::string_view(line_));
    line_.clear();
    length_ = 0;
  }

 private:
  void add(const char* p, std::size_t n) {
    if (line_.size() < kKept) line_.append(p, std::min(n, kKept - line_.size()));
    length_ += n;
  }

  std::string line_;        // the line's first kKept bytes
  std::size_t length_ = 0;  // the line's length so far
  bool pending_cr_ = false;
};

// Raises a failure on data2.txt; returns whether the handler asked for a retry.
bool data2_failure(int generic_code, int subcode, int err, bool can_retry) {
  return raise_text_file_failure("DBFNTX", generic_code, subcode, "data2.txt", err, can_retry) ==
         Answer::kRetry;
}

// ---- Pass 1 ----------------------------------------------------------------------------

// The single-line fields pass 1 keeps, one holder per tag.
// clang-format off
enum Holder : int {
  kLA, kDT, kPY, kSN, kPU, kTC, kBP, kEP, kPG, kJ9, kPD, kVL, kIS, kUT, kPM, kRP, kDE,
  kNRTag, kGA, kZ9, kU1, kU2, kDI, kHolderCount
};
// clang-format on
constexpr std::array<std::string_view, kHolderCount> kHolderTags = {
    "LA ", "DT ", "PY ", "SN ", "PU ", "TC ", "BP ", "EP ", "PG ", "J9 ", "PD ", "VL ",
    "IS ", "UT ", "PM ", "RP ", "DE ", "NR ", "GA ", "Z9 ", "U1 ", "U2 ", "DI ",
};
constexpr int kNoHolder = -1;

int holder_of(std::string_view tag) {
  static const TagTable holders(kHolderTags);
  return holders.find(tag);  // -1 (kNoHolder) for continuation lines and other tags
}

using Holders = std::array<Text, kHolderCount>;

// How a core field gets its value from its holder.
enum class Rule {
  kFirstChars,      // its first `count` characters
  kNumeric,         // VAL of it
  kNumericTrimmed,  // VAL of it without leading and trailing blanks
  kTrimmed,         // it without trailing blanks (cut to the field)
  kPaperKey,        // "n" followed by k
};

struct Assignment {
  std::string_view field;
  int holder;
  Rule rule;
  int count;
};

// The 24 assignments, in the order they are made.
constexpr std::array<Assignment, 24> kAssignments = {{
    {"LA", kLA, Rule::kFirstChars, 10},
    {"DT", kDT, Rule::kFirstChars, 50},
    {"PY", kPY, Rule::kFirstChars, 10},
    {"SN", kSN, Rule::kFirstChars, 15},
    {"PU", kPU, Rule::kFirstChars, 50},
    {"TC", kTC, Rule::kNumeric, 0},
    {"BP", kBP, Rule::kFirstChars, 10},
    {"EP", kEP, Rule::kFirstChars, 10},
    {"PG", kPG, Rule::kFirstChars, 3},
    {"J9", kJ9, Rule::kFirstChars, 40},
    {"PD", kPD, Rule::kFirstChars, 10},
    {"VL", kVL, Rule::kFirstChars, 10},
    {"IS", kIS, Rule::kFirstChars, 5},
    {"UT", kUT, Rule::kFirstChars, 30},
    {"PMID", kPM, Rule::kFirstChars, 10},
    {"RP", kRP, Rule::kFirstChars, 254},  // markers already removed
    {"DE", kDE, Rule::kFirstChars, 254},
    {"NR", kNoHolder, Rule::kPaperKey, 0},
    {"NREF", kNRTag, Rule::kNumericTrimmed, 0},
    {"GA", kGA, Rule::kTrimmed, 0},
    {"Z9", kZ9, Rule::kNumeric, 0},
    {"U1", kU1, Rule::kNumeric, 0},
    {"U2", kU2, Rule::kNumeric, 0},
    {"DOI", kDI, Rule::kTrimmed, 0},
}};

// core in area 2 with the positions of the assigned fields looked up once.
class CoreRecords {
 public:
  CoreRecords() {
    use_in_area(kCoreArea, "core");
    empty_current_table();
    for (std::size_t i = 0; i < kAssignments.size(); ++i) pos_[i] = FIELDPOS(kAssignments[i].field);
  }

  // Appends the publication's record and makes the 24 assignments; area 1 is current
  // again afterwards.
  void append(const Holders& holders, std::int64_t k) {
    DBSELECTAREA(kCoreArea);
    DBAPPEND();
    for (std::size_t i = 0; i < kAssignments.size(); ++i) {
      const Assignment& a = kAssignments[i];
      const std::string_view value = a.holder == kNoHolder ? std::string_view{} : holders[a.holder];
      switch (a.rule) {
        case Rule::kFirstChars:
          FIELD_SET(pos_[i], first_chars(value, static_cast<std::size_t>(a.count)));
          break;
        case Rule::kNumeric:
          FIELD_SET(pos_[i], VAL(value));
          break;
        case Rule::kNumericTrimmed:
          FIELD_SET(pos_[i], VAL(TRIM(LTRIM(value))));
          break;
        case Rule::kTrimmed:
          FIELD_SET(pos_[i], TRIM(value));
          break;
        case Rule::kPaperKey:
          FIELD_SET(pos_[i], paper_key(k));
          break;
      }
    }
    DBSELECTAREA(kDataArea);
  }

 private:
  std::array<int, kAssignments.size()> pos_{};
};

// Steps 2 to 4 of pass 1, fed the tagged lines in order.
class Publications {
 public:
  explicit Publications(CoreRecords& core) : core_(core) {}

  void line(std::string_view tag, std::string_view text) {
    if (!started_) {  // step 2: the lines up to the first tag containing "PT" are passed over
      if (contains("PT", tag)) {
        started_ = true;
        reset_holders();
      }
      return;
    }
    follows_ = true;
    if (tag == kPublicationTag) {
      core_.append(holders_, k_);
      ++k_;
      reset_holders();
      return;
    }
    const int h = holder_of(tag);
    if (h == kNoHolder) return;
    holders_[h] = text;
    if (h == kRP) holders_[h] = STRTRAN(holders_[h], kContinuationMarker, "");
  }

  // At the end of data: the last publication's record. (When the line of the first "PT"
  // was the last line, pass 1 ends without a record; a later "PT " line that is the last
  // line still gets its blank one.)
  void finish() {
    if (follows_) core_.append(holders_, k_);
  }

 private:
  void reset_holders() {
    for (Text& h : holders_) h.assign(1, ' ');
  }

  CoreRecords& core_;
  Holders holders_;
  std::int64_t k_ = 1;
  bool started_ = false;  // the first tag containing "PT" was met
  bool follows_ = false;  // and a line came after it
};

// The lines of data2.txt appended to data (the current area), each handed to pass 1.
void append_tagged_lines_of_data2(Publications& pass1) {
  const int data = FIELDPOS("DATA");
  const int fieldn = FIELDPOS("FIELDN");
  const auto append_line = [data, fieldn, &pass1](std::string_view line) {
    DBAPPEND();
    FIELD_SET(fieldn, first_chars(line, 3));
    FIELD_SET(data, line.substr(std::min<std::size_t>(3, line.size())));
    pass1.line(FIELD_BYTES(fieldn), FIELD_BYTES(data));
  };

  struct File {
    int fd = -1;
    ~File() {
      if (fd >= 0) ::close(fd);
    }
  } file;
  do file.fd = ::open("data2.txt", O_RDONLY | O_CLOEXEC);
  while (file.fd < 0 && data2_failure(kOpenError, 1001, errno, true));
  if (file.fd < 0) return;

  // One 0x1A at the very end of the file is not data.
  struct stat st {};
  std::uint64_t remaining =
      ::fstat(file.fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  char last = 0;
  if (remaining > 0 && ::pread(file.fd, &last, 1, static_cast<off_t>(remaining - 1)) == 1 && last == 0x1A)
    --remaining;

  Data2Lines lines;
  std::vector<char> chunk(1 << 20);
  progress_begin("Import: loading the lines and the publications", remaining, ProgressUnit::kBytes);
  while (remaining > 0) {
    const ssize_t got = ::read(file.fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), remaining));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) data2_failure(kReadError, 1010, errno, false);
      break;
    }
    remaining -= static_cast<std::uint64_t>(got);
    lines.feed(chunk.data(), chunk.data() + got, append_line);
    progress_advance(static_cast<std::uint64_t>(got));
  }
  lines.finish(append_line);
  progress_end();
}

}  // namespace

void load_core_records() {
  show_loading_message();
  open_and_empty_data();
  CoreRecords core;  // pass 1, step 1
  DBSELECTAREA(kDataArea);
  Publications pass1(core);
  append_tagged_lines_of_data2(pass1);
  pass1.finish();
  DBSELECTAREA(kDataArea);
  DBGOTOP();
  stage_reset();
  set_exclusive_on();
  // Pass 1's variables were locals; its tables are closed with the reset above, so the
  // stage ends like every other (pass 2 starts with a stage reset anyway).
}

}  // namespace wos

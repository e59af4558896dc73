// Pass 2: the fields that may run over several lines are joined into core, and the name
// lists AU, AF and EM become one record per line in au, af and em.
//
// Start:
//   1. stage reset; screen cleared; exclusive opening on; "Processing. Please wait." at
//      row 14
//   2. data in area 1, core in 2; au, af, em in 3, 4, 5, each emptied; cr in 6 for pass 4
//      (emptied), which is handed every line of data as the walk leaves it
//   3. data from the first line whose tag contains "PT", one line forward; the paper key
//      of the first core record
// Main loop over the lines of data, by tag:
//   "PT "                      core one record forward, its paper key; next line
//   a joined field (below)     joined; the line that ended it is looked at in turn
//   "AU ", "AF ", "EM "        its name list; likewise
//   anything else              next line
// End: pass 4 handed the end of data; au.ntx on af (key "au"); stage reset.
//
// Joined fields. The accumulated text starts as the first line's text (the whole DATA
// value, 210 characters); each continuation line adds: (accumulated without trailing
// blanks) + " " + the line's text. The core field is assigned after every line:
//   TI                    every "||| " removed after each addition; first 254 characters
//   SC, WC, ID, FU, FX    markers stay; first 254 characters
//   AB (memo)             markers stay; the whole text, trailing blanks included, so the
//                         memo file keeps every intermediate version
//   SO, SE                the text kept without trailing blanks; first 154 characters
// Name lists: each line one record: AU := the line's text without trailing blanks (cut to
// 80), NR := the paper key, AUNR := the line's position in its field from 1.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/progress.h"
#include "import/cited_references.h"
#include "import/import.h"
#include "import/import_common.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

enum class Join {
  kTitle,    // "||| " removed
  kPlain,    // markers stay, first 254 characters
  kMemo,     // the whole text
  kTrimmed,  // kept without trailing blanks
};

struct JoinedField {
  std::string_view tag;
  std::string_view field;
  Join join;
  std::size_t width;  // characters assigned (0: the whole text)
};

constexpr std::array<JoinedField, 9> kJoinedFields = {{
    {"TI ", "TI", Join::kTitle, 254},
    {"SC ", "SC", Join::kPlain, 254},
    {"WC ", "WC", Join::kPlain, 254},
    {"ID ", "ID", Join::kPlain, 254},
    {"FU ", "FU", Join::kPlain, 254},
    {"FX ", "FX", Join::kPlain, 254},
    {"AB ", "AB", Join::kMemo, 0},
    {"SO ", "SO", Join::kTrimmed, 154},
    {"SE ", "SE", Join::kTrimmed, 154},
}};

constexpr std::string_view kTitleMarker = "||| ";

struct NameList {
  std::string_view tag;
  int area;
  std::string_view table;
};

constexpr std::array<NameList, 3> kNameLists = {{
    {"AU ", kAuArea, "au"},
    {"AF ", kAfArea, "af"},
    {"EM ", kEmArea, "em"},
}};

// Field positions of a name-list table (au, af and em share one layout).
struct NameListFields {
  int nr = 0;
  int au = 0;
  int aunr = 0;
};

// The state of the walk: data in area 1 (current between steps), core in area 2.
class Pass2 {
 public:
  Pass2() {
    use_in_area(kDataArea, "data");
    use_in_area(kCoreArea, "core");
    for (std::size_t i = 0; i < kJoinedFields.size(); ++i) joined_pos_[i] = FIELDPOS(kJoinedFields[i].field);
    core_nr_ = FIELDPOS("NR");
    for (std::size_t i = 0; i < kNameLists.size(); ++i) {
      use_in_area(kNameLists[i].area, kNameLists[i].table);
      empty_current_table();
      lists_[i] = {FIELDPOS("NR"), FIELDPOS("AU"), FIELDPOS("AUNR")};
    }
    references_.emplace([this] { return reference_paper_key(); });
    DBSELECTAREA(kDataArea);
    line_.emplace();
  }

  void run() {
    DBSELECTAREA(kDataArea);
    progress_begin("Import: titles, abstracts, authors", LASTREC(), ProgressUnit::kLines);
    // From the first line whose tag contains "PT", one line forward; the lines passed over
    // go to pass 4 all the same.
    DBGOTOP();
    while (!DBEOF() && !contains("PT", line_->tag())) next_line();
    take_paper_key();
    if (!DBEOF()) next_line();
    while (!DBEOF()) {
      const std::string_view tag = line_->tag();
      if (tag == kPublicationTag) {
        next_publication();
      } else if (const int f = joined_field_of(tag); f >= 0) {
        join_field(static_cast<std::size_t>(f));
      } else if (const int l = name_list_of(tag); l >= 0) {
        read_name_list(static_cast<std::size_t>(l));
      } else {
        next_line();
      }
    }
    references_->finish();
  }

 private:
  static int joined_field_of(std::string_view tag) {
    static const TagTable joined([] {
      std::array<std::string_view, kJoinedFields.size()> tags;
      for (std::size_t i = 0; i < tags.size(); ++i) tags[i] = kJoinedFields[i].tag;
      return tags;
    }());
    return joined.find(tag);
  }
  static int name_list_of(std::string_view tag) {
    static const TagTable lists([] {
      std::array<std::string_view, kNameLists.size()> tags;
      for (std::size_t i = 0; i < tags.size(); ++i) tags[i] = kNameLists[i].tag;
      return tags;
    }());
    return lists.find(tag);
  }

  bool at_continuation_line() const { return !DBEOF() && line_->tag() == kContinuationTag; }

  // The walk leaves the current line of data: pass 4 is handed it, and data moves on.
  void next_line() {
    references_->line(line_->tag(), line_->text());
    DBSKIP(1);
  }

  void take_paper_key() {
    DBSELECTAREA(kCoreArea);
    paper_key_ = FIELD_TEXT(core_nr_);
    DBSELECTAREA(kDataArea);
  }

  // Pass 4's paper key at its next "PT " line: that of the next core record, read here as
  // core passes by. Pass 4 counts its records from the first "PT " line, this walk from the
  // first tag containing "PT" (the same line, unless that tag is another), so pass 4's
  // record is this walk's or the one before it.
  Text reference_paper_key() {
    ++reference_record_;
    return reference_record_ == core_record_ ? paper_key_ : previous_paper_key_;
  }

  void next_publication() {
    DBSELECTAREA(kCoreArea);
    DBSKIP(1);
    DBSELECTAREA(kDataArea);
    previous_paper_key_ = std::move(paper_key_);
    ++core_record_;
    take_paper_key();
    next_line();
    progress_to(RECNO());
  }

  // The field's first line and its continuation lines; the cursor ends on the line that
  // ended the field.
  void join_field(std::size_t f) {
    const JoinedField& field = kJoinedFields[f];
    Text accumulated(line_->text());
    std::size_t unscanned = 0;  // no "||| " of the title starts before this position
    assign_joined(f, accumulated);
    next_line();
    while (at_continuation_line()) {
      const std::size_t kept = accumulated.find_last_not_of(' ') + 1;  // 0 when all blanks
      // Once the kept text fills the field, what is assigned can no longer change, so a
      // field of many lines does not grow without bound. (Not so for the title, where a
      // marker removal may shift the text, nor the memo, which keeps everything.)
      const bool full = (field.join == Join::kPlain || field.join == Join::kTrimmed) && kept >= field.width;
      if (!full) {
        accumulated.resize(kept);
        accumulated += ' ';
        accumulated += line_->text();
        if (field.join == Join::kTitle)
          unscanned = remove_title_markers(accumulated, std::min(unscanned, kept >= 3 ? kept - 3 : 0));
        if (field.join == Join::kTrimmed) accumulated.resize(accumulated.find_last_not_of(' ') + 1);
      }
      assign_joined(f, accumulated);
      next_line();
    }
  }

  // STRTRAN(s, "||| ", "") when no marker starts before `from`: the same left-to-right
  // scan over non-overlapping matches, done in place from there. Returns the position
  // before which the result holds no marker (a removal can make a new one from the bars
  // before it and the blank after it; it is removed by the next line's scan).
  static std::size_t remove_title_markers(Text& s, std::size_t from) {
    std::size_t out = from;
    std::size_t first_removal = std::string::npos;
    for (std::size_t in = from; in < s.size();) {
      if (s.compare(in, kTitleMarker.size(), kTitleMarker) == 0) {
        if (first_removal == std::string::npos) first_removal = out;
        in += kTitleMarker.size();
      } else {
        s[out++] = s[in++];
      }
    }
    s.resize(out);
    if (first_removal == std::string::npos) return out;
    return first_removal >= 3 ? first_removal - 3 : 0;
  }

  void assign_joined(std::size_t f, std::string_view accumulated) {
    const std::size_t width = kJoinedFields[f].width;
    DBSELECTAREA(kCoreArea);
    FIELD_SET(joined_pos_[f], width == 0 ? accumulated : first_chars(accumulated, width));
    DBSELECTAREA(kDataArea);
  }

  // One record per line of the field: its first line and its continuation lines.
  void read_name_list(std::size_t l) {
    std::int64_t counter = 1;
    append_name(l, counter);
    next_line();
    while (at_continuation_line()) {
      ++counter;
      append_name(l, counter);
      next_line();
    }
  }

  void append_name(std::size_t l, std::int64_t counter) {
    const Text name = TRIM(line_->text());
    const NameListFields& fields = lists_[l];
    DBSELECTAREA(kNameLists[l].area);
    DBAPPEND();
    FIELD_SET(fields.au, first_chars(name, 80));
    FIELD_SET(fields.nr, first_chars(paper_key_, 8));
    FIELD_SET(fields.aunr, Number::integer(counter));
    DBSELECTAREA(kDataArea);
  }

  std::optional<TagReader> line_;  // made once data is the current table
  std::array<int, kJoinedFields.size()> joined_pos_{};
  int core_nr_ = 0;
  std::array<NameListFields, kNameLists.size()> lists_{};
  Text paper_key_;
  std::optional<CitedReferences> references_;  // pass 4, in area 6
  Text previous_paper_key_;                    // of core record core_record_ - 1
  std::uint32_t core_record_ = 1;              // the record paper_key_ belongs to
  std::uint32_t reference_record_ = 0;         // the record of pass 4's paper key
};

void start_pass() {
  begin_pass();
  DEVPOS(14, 1);
  DEVOUT("Processing. Please wait.");
}

void index_full_names() {
  DBSELECTAREA(kAfArea);
  DBCREATEINDEX("au.ntx", "au");
}

}  // namespace

void join_fields() {
  start_pass();
  Pass2 pass;
  pass.run();
  references_made_with_pass2();
  progress_end();
  index_full_names();
  stage_reset();
}

}  // namespace wos

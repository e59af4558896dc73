// Pass 4 of the import fed the lines of data one by one, in record order (references.cpp).
// Pass 2 walks data just before and hands each line over as it leaves it, so data is read
// once for both passes; the stage of pass 4 then only starts its screen. Pass 4 on its own
// (when pass 2 did not make cr in this run) walks data itself with the same reader.
#pragma once

#include <functional>
#include <string_view>

#include "values/value.h"

namespace wos {

// Work area of cr.
inline constexpr int kCrArea = 6;

class CitedReferences {
 public:
  // Opens cr in its work area and empties it; the area current before is current again
  // afterwards. `next_paper_key` gives, at each "PT " line from the first on, the paper key
  // of the next core record (the first record at the first line), blank past the last.
  explicit CitedReferences(std::function<Text()> next_paper_key);

  // The next line of data: its tag and its whole DATA value.
  void line(std::string_view tag, std::string_view text);
  // After the last line: a reference still waiting for a piece gets a blank one, as the
  // end of data reads.
  void finish();

 private:
  enum class State {
    kBeforeFirst,  // no "PT " line yet
    kTop,          // lines looked at by their tag
    kBlock,        // a reference done: a continuation line is the next reference
    kMarkerPiece,  // the reference ends in the marker: the next line is glued to it
    kDoiPiece,     // the reference ends in ", DOI": the next line is its DOI
  };
  void start(std::string_view text);
  void join_marker_piece(std::string_view piece);
  void after_marker();
  void join_doi_piece(std::string_view piece);
  void complete();

  std::function<Text()> next_paper_key_;
  State state_ = State::kBeforeFirst;
  int nr_ = 0, cr_ = 0, rau_ = 0, rpy_ = 0, journalcr_ = 0, doi_ = 0;  // fields of cr
  Text paper_key_;
  Text text_;  // the reference being read (its room is kept from one to the next)
};

// Pass 2 made cr in this run (cited_references() then only starts its screen).
void references_made_with_pass2();

}  // namespace wos

// Label placement for the network picture: boxes measured with the font table, tried
// beside their circle (right, left, above, below, then the corners), then on widening
// rings around it up to kLabelReach away, joined to it by a leader line. Obstacles
// (circles and placed labels) sit in a grid of cells, so each try looks only at what is
// near.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "netpicture/font.h"
#include "netpicture/netpicture.h"
#include "textfmt/textfmt.h"

namespace wos::netpicture {

namespace {

constexpr double kMinFont = 12, kMaxFont = 19;
constexpr double kHalo = 1.5;    // the white outline around the letters
constexpr double kBeside = 2.5;  // between a circle and its label
constexpr std::size_t kLabelMaxChars = 30;
constexpr double kCell = 32;
constexpr double kRingStep = 3;
constexpr double kLeaderFrom = 6;  // a label farther than this from its circle gets a leader
constexpr int kRingAngles = 32;
constexpr double kMarginX = 60, kMarginY = 24;  // how far beside-labels may reach beyond the plot

class Obstacles {
 public:
  void add(const Circle& c) {
    const std::size_t k = circles_.size();
    circles_.push_back(c);
    each_cell({c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r},
              [&](long long key) { cells_[key].push_back(k * 2); });
  }
  void add(const Box& b) {
    const std::size_t k = boxes_.size();
    boxes_.push_back(b);
    each_cell(b, [&](long long key) { cells_[key].push_back(k * 2 + 1); });
  }
  bool free(const Box& b) const {
    bool clear = true;
    each_cell(b, [&](long long key) {
      if (!clear) return;
      const auto it = cells_.find(key);
      if (it == cells_.end()) return;
      for (const std::size_t item : it->second) {
        const bool hit = item % 2 == 0 ? touches(circles_[item / 2], b) : boxes_[item / 2].overlaps(b);
        if (hit) {
          clear = false;
          return;
        }
      }
    });
    return clear;
  }

 private:
  template <typename F>
  static void each_cell(const Box& b, F f) {
    const auto lo_x = static_cast<long long>(std::floor(b.left / kCell));
    const auto hi_x = static_cast<long long>(std::floor(b.right / kCell));
    const auto lo_y = static_cast<long long>(std::floor(b.top / kCell));
    const auto hi_y = static_cast<long long>(std::floor(b.bottom / kCell));
    for (long long x = lo_x; x <= hi_x; ++x)
      for (long long y = lo_y; y <= hi_y; ++y) f(x * 4000037LL + y);
  }
  std::vector<Circle> circles_;
  std::vector<Box> boxes_;
  std::unordered_map<long long, std::vector<std::size_t>> cells_;
};

bool is_lower(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }
bool is_upper(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

}  // namespace

std::string display_label(std::string_view valid) {
  const std::u32string chars = textfmt::decode(valid);
  if (chars.size() <= kLabelMaxChars) return std::string(valid);
  // Byte offset of each character (the text is valid UTF-8).
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < valid.size(); ++i)
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(valid.size());
  // The longest run of whole words within kLabelMaxChars - 1 characters, the ellipsis
  // after it. A word ends before a blank, after a hyphen or a slash, and where a small
  // letter meets a capital ("HospitalEdgardo").
  std::size_t cut = 0;
  for (std::size_t k = 1; k < kLabelMaxChars && k < chars.size(); ++k) {
    const char32_t before = chars[k - 1], here = chars[k];
    if (here == U' ' || before == U'-' || before == U'/' || (is_lower(before) && is_upper(here))) cut = k;
  }
  if (cut == 0) cut = kLabelMaxChars - 1;  // one word longer than a label: cut, there is no other way
  std::size_t end = at[cut];
  while (end > 0 && (valid[end - 1] == ' ' || valid[end - 1] == ',' || valid[end - 1] == '-' ||
                     valid[end - 1] == '/' || valid[end - 1] == ';'))
    --end;
  return std::string(valid.substr(0, end)) + "\xE2\x80\xA6";  // …
}

namespace {

bool inside(const Box& b, const Box& area) {
  return b.left >= area.left && b.right <= area.right && b.top >= area.top && b.bottom <= area.bottom;
}

// Distance from a point to a box (0 inside it).
double distance(double x, double y, const Box& b) {
  return std::hypot(x - std::clamp(x, b.left, b.right), y - std::clamp(y, b.top, b.bottom));
}

// The box of w by h in direction `angle` from (x, y) whose nearest point lies `reach` away:
// its centre t along the direction, the least t at which the distance reaches `reach`
// (beside the box's side, beside its top or bottom, or toward its corner).
Box box_toward(double x, double y, double angle, double reach, double w, double h) {
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double ax = std::abs(ux), ay = std::abs(uy), hw = w / 2, hh = h / 2;
  double t = 0;
  if (ax > 1e-12 && (reach + hw) / ax * ay <= hh) {
    t = (reach + hw) / ax;
  } else if (ay > 1e-12 && (reach + hh) / ay * ax <= hw) {
    t = (reach + hh) / ay;
  } else {
    // (t ax - hw)^2 + (t ay - hh)^2 = reach^2, the larger root.
    const double b = ax * hw + ay * hh, c = hw * hw + hh * hh - reach * reach;
    t = b + std::sqrt(std::max(0.0, b * b - c));
  }
  return {x + ux * t - hw, y + uy * t - hh, x + ux * t + hw, y + uy * t + hh};
}

}  // namespace

std::size_t labels_required(const std::vector<Node>& nodes, const std::vector<Circle>& circles) {
  if (circles.empty()) return 0;
  const double most = static_cast<double>(nodes[circles.front().node].papers);
  std::size_t k = 0;
  while (k < circles.size() &&
         static_cast<double>(nodes[circles[k].node].papers) >= kLabelPaperShare * most &&
         nodes[circles[k].node].papers > 0)
    ++k;
  const auto share =
      static_cast<std::size_t>(std::ceil(kLabelledShare * static_cast<double>(circles.size())));
  return std::max({k, share, std::min(kLabelledFirst, circles.size())});
}

std::vector<Label> place_labels(const std::vector<Node>& nodes, const std::vector<Circle>& circles,
                                const Box& plot, bool anywhere) {
  std::vector<Label> out;
  Obstacles obstacles;
  for (const Circle& c : circles) obstacles.add(c);
  double most = 1, fewest = 1;
  if (!circles.empty()) {
    most = std::max<double>(1, static_cast<double>(nodes[circles.front().node].papers));
    fewest = std::max<double>(1, static_cast<double>(nodes[circles.back().node].papers));
  }
  const Box reach{plot.left - kMarginX, plot.top - kMarginY, plot.right + kMarginX, plot.bottom + kMarginY};
  const double ascent = static_cast<double>(kFontAscent) / kFontUnitsPerEm;
  const double descent = static_cast<double>(kFontDescent) / kFontUnitsPerEm;

  for (std::size_t k = 0; k < circles.size(); ++k) {
    const Circle& c = circles[k];
    Label label;
    label.node = c.node;
    label.text = display_label(textfmt::valid_utf8(nodes[c.node].label));
    if (label.text.empty()) continue;
    const double papers = std::max<double>(1, static_cast<double>(nodes[c.node].papers));
    const double t = most > fewest ? std::log(papers / fewest) / std::log(most / fewest) : 1;
    label.font_size = std::round((kMinFont + (kMaxFont - kMinFont) * std::clamp(t, 0.0, 1.0)) * 2) / 2;
    const double w = text_width(label.text, label.font_size) + 2 * kHalo;
    const double h = (ascent + descent) * label.font_size + 2 * kHalo;
    const auto box_at = [&](double left, double top) { return Box{left, top, left + w, top + h}; };
    const double x = c.x, y = c.y, r = c.r, g = kBeside, d = r * 0.7071 + g * 0.5;
    const Box beside[] = {
        box_at(x + r + g, y - h / 2),      // right
        box_at(x - r - g - w, y - h / 2),  // left
        box_at(x - w / 2, y - r - g - h),  // above
        box_at(x - w / 2, y + r + g),      // below
        box_at(x + d, y - d - h),          // above right
        box_at(x - d - w, y - d - h),      // above left
        box_at(x + d, y + d),              // below right
        box_at(x - d - w, y + d),          // below left
    };
    bool placed = false;
    for (const Box& b : beside) {
      if (inside(b, reach) && obstacles.free(b)) {
        label.box = b;
        placed = true;
        break;
      }
    }
    // Widening rings around the circle, up to kLabelReach from it, with a leader line.
    for (double ring = kRingStep; ring <= kLabelReach && !placed; ring += kRingStep) {
      for (int a = 0; a < kRingAngles && !placed; ++a) {
        const Box b = box_toward(x, y, 6.283185307179586 * a / kRingAngles, r + ring, w, h);
        if (inside(b, reach) && obstacles.free(b)) {
          label.box = b;
          placed = label.leader = true;
        }
      }
    }
    if (!placed && anywhere && k < kLabelledFirst) {
      // The layout can grow no more: widening rings beyond kLabelReach, first within the
      // plot, then anywhere. Far enough out nothing is in the way, so this ends.
      const double far = std::hypot(plot.right - plot.left, plot.bottom - plot.top) + w + h;
      for (int pass = 0; pass < 2 && !placed; ++pass) {
        for (double ring = kRingStep; ring <= (pass == 0 ? far : 1e9) && !placed; ring += kRingStep) {
          for (int a = 0; a < kRingAngles && !placed; ++a) {
            const double angle = 6.283185307179586 * a / kRingAngles;
            const double cx = x + std::cos(angle) * (r + ring + w / 2),
                         cy = y + std::sin(angle) * (r + ring + h / 2);
            const Box b = box_at(cx - w / 2, cy - h / 2);
            if ((pass == 1 || inside(b, reach)) && obstacles.free(b)) {
              label.box = b;
              placed = label.leader = true;
            }
          }
        }
      }
    }
    if (placed && label.leader && distance(x, y, label.box) - r <= kLeaderFrom) label.leader = false;
    if (placed && label.leader) {
      // A line from the circle's edge to the nearest point of the label.
      const double nx = std::clamp(x, label.box.left, label.box.right);
      const double ny = std::clamp(y, label.box.top, label.box.bottom);
      const double dist = std::max(std::hypot(nx - x, ny - y), 1e-9);
      label.leader_x1 = x + (nx - x) / dist * r;
      label.leader_y1 = y + (ny - y) / dist * r;
      label.leader_x2 = nx;
      label.leader_y2 = ny;
    }
    if (!placed) continue;
    label.x = label.box.left + kHalo;
    label.y = label.box.top + kHalo + ascent * label.font_size;
    obstacles.add(label.box);
    out.push_back(label);
  }
  return out;
}

double text_width(std::string_view utf8, double font_size) {
  const FontWidth* const end = kFontWidths + kFontWidthCount;
  const auto advance = [&](char32_t cp) {
    const FontWidth* it = std::lower_bound(kFontWidths, end, cp,
                                           [](const FontWidth& f, char32_t v) { return f.code_point < v; });
    return it != end && it->code_point == cp ? it->advance : -1;
  };
  const int widest_letter = advance(U'W');
  double units = 0;
  for (const char32_t cp : textfmt::decode(utf8)) {
    const int a = advance(cp);
    if (a >= 0) {
      units += a;
      continue;
    }
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0x20000 && cp <= 0x3FFFD);
    units += wide ? kFontUnitsPerEm : widest_letter;
  }
  return units * font_size / kFontUnitsPerEm;
}

}  // namespace wos::netpicture

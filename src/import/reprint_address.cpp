// The reprint address read from RP's lines.
#include "import/reprint_address.h"

#include "import/import_common.h"
#include "values/text.h"

namespace wos {

void add_reprint_line(Text& text, std::string_view line) {
  if (!text.ends_with(kContinuationMarker)) text += " ";
  text += TRIM(line);
}

Text reprint_address(Text text) {
  text = STRTRAN(text, kContinuationMarker, "");
  if (contains(")", text)) text = SUBSTR(text, AT(")", text) + 3);
  const std::int64_t p = RAT(",", text);
  const Text country = LTRIM(SUBSTR(text, p + 1));
  const std::int64_t l = LEN(country);
  const Text before = SUBSTR(text, p - l, l);
  if (country == before && !contains("LUXEMB", UPPER(country))) {
    text = TRIM(SUBSTR(text, 1, p - l - 1)) + " " + country;
  }
  if (contains(".", text)) text = SUBSTR(text, 1, AT(".", text) - 1);
  return text;
}

}  // namespace wos

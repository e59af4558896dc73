// Text for the files people read (pictures, pages): the download's bytes as valid UTF-8,
// escaped for XML, and numbers written as people write them. Knows nothing of tables or
// runs; the report and the world map use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wos::textfmt {

// Bytes as UTF-8: valid sequences pass, each maximal invalid subpart becomes U+FFFD (as
// Python's bytes.decode("utf-8", "replace") does).
std::string valid_utf8(std::string_view bytes);

// Bytes as text for any file people read: as valid_utf8, and the characters XML 1.0
// forbids (NUL and the other control characters but tab, LF and CR; U+FFFE, U+FFFF) become
// U+FFFD as well, as xml_text replaces them.
std::string valid_text(std::string_view bytes);

// The code points of valid UTF-8, in order.
std::u32string decode(std::string_view utf8);

// Character data or an attribute value of XML from any bytes: invalid UTF-8 and the
// characters XML 1.0 forbids become U+FFFD; & < > " ' tab CR LF become references.
std::string xml_text(std::string_view bytes);

// A whole number with a comma between groups of three digits: "1,234,567", "-1,000".
std::string thousands(std::int64_t value);

// A number with a fixed number of decimals; never "-0.0".
std::string decimals(double value, int places);
// The same, appended to a text without a temporary.
void append_decimals(std::string& out, double value, int places);

}  // namespace wos::textfmt

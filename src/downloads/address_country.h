// The country of an address, as the import fills COUNTRY of cs: shared with the report,
// which reads the country of a publication's reprint address the same way.
#pragma once

#include <string_view>

#include "values/value.h"

namespace wos {

// The country an address gives, as the country pass takes it from CS: the part after the
// last comma, without leading blanks, cut to the field's 80 characters.
Text country_part(std::string_view address);

// The part of the address after its last comma, without leading blanks, cut to 80 bytes
// and without a final period; anything holding "USA", or beginning with a two-letter
// state code, a blank and a ZIP code, is "USA". Otherwise padded with blanks to 80 bytes,
// as the field holds it.
Text address_country(std::string_view address);

}  // namespace wos

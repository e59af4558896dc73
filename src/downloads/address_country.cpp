// The country of an address (downloads/address_country.h).
#include "downloads/address_country.h"

#include <cstdint>

#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

constexpr std::int64_t kCountryWidth = 80;  // of COUNTRY

}  // namespace

Text country_part(std::string_view address) {
  return SUBSTR(LTRIM(SUBSTR(address, RAT(",", address) + 1)), 1, kCountryWidth);
}

Text address_country(std::string_view address) {
  Text country = country_part(address);
  const Text trimmed = TRIM(country);
  if (trimmed.ends_with(".")) country = trimmed.substr(0, trimmed.size() - 1);
  country.resize(80, ' ');  // as the field holds it
  if (contains("USA", country)) country = "USA";
  if (SUBSTR(country, 3, 1) == " " && VAL(SUBSTR(country, 4, 5)).value() > 0) country = "USA";
  return country;
}

}  // namespace wos

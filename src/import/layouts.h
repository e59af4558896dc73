// The layouts of the import's tables, one structure-table row per field as GENERATE
// appends them (names and types in lower case; the memo row leaves FIELD_LEN blank).
// Tests, benchmarks and fuzz targets make tables of the same layouts from them.
#pragma once

#include <string_view>

namespace wos {

// One row of a structure table as the program writes it.
struct FieldRow {
  std::string_view name;
  std::string_view type;
  int len;  // kNotSet for the memo row
};
inline constexpr int kNotSet = -1;  // FIELD_LEN left blank

inline constexpr FieldRow kDataLayout[] = {
    {"data", "c", 210},  // the line; after loading, the text after the tag
    {"fieldn", "c", 3},  // the tag
};

// au, af and em: one record per name line.
inline constexpr FieldRow kNameListLayout[] = {
    {"nr", "c", 8},
    {"au", "c", 80},
    {"aunr", "n", 4},
};

inline constexpr FieldRow kCsLayout[] = {
    {"nr", "c", 8},
    {"csnr", "n", 6},
    {"cs", "c", 254},
    {"country", "c", 80},
};

inline constexpr FieldRow kCrLayout[] = {
    {"nr", "c", 8},  {"cr", "c", 254},       {"rau", "c", 254},
    {"rpy", "n", 5}, {"journalcr", "c", 40}, {"doi", "c", 90},
};

// 34 fields; the memo AB is the seventh.
inline constexpr FieldRow kCoreLayout[] = {
    {"nr", "c", 8},    {"ti", "c", 254},     {"so", "c", 154}, {"se", "c", 154}, {"la", "c", 10},
    {"dt", "c", 50},   {"ab", "m", kNotSet}, {"sn", "c", 15},  {"pu", "c", 50},  {"tc", "n", 6},
    {"bp", "c", 10},   {"ep", "c", 10},      {"pg", "c", 3},   {"j9", "c", 40},  {"py", "c", 10},
    {"pd", "c", 10},   {"vl", "c", 10},      {"is", "c", 5},   {"doi", "c", 50}, {"ut", "c", 30},
    {"pmid", "c", 10}, {"rp", "c", 254},     {"de", "c", 254}, {"nref", "n", 5}, {"wc", "c", 254},
    {"sc", "c", 254},  {"id", "c", 254},     {"fu", "c", 254}, {"fx", "c", 254}, {"z9", "n", 6},
    {"u1", "n", 6},    {"u2", "n", 6},       {"ga", "c", 10},  {"cr", "c", 80},
};

inline constexpr FieldRow kCsauLayout[] = {
    {"nr", "c", 8},
    {"afnr", "n", 6},
    {"csnr", "n", 6},
};

}  // namespace wos

// The run-wide numbered settings the program reads. The SET operation that changes them
// (with its side effects on redirection files) is the console's; see console/lineout.h.
#pragma once

#include <optional>
#include <string>

#include "values/value.h"

namespace wos {

enum SettingNumber : int {
  kSetDecimals = 3,
  kSetExclusive = 8,
  kSetUnique = 10,
  kSetConsole = 17,
  kSetAlternate = 18,
  kSetAlternateFile = 19,
  kSetPrinter = 23,
  kSetPrinterFile = 24,
};

struct Settings {
  int decimals = 2;          // 3
  bool exclusive = true;     // 8
  bool unique = false;       // 10
  bool console = true;       // 17
  bool alternate = false;    // 18
  bool printer = false;      // 23
  bool insert_mode = false;  // 29 (toggled by Ins in the prompt)
};

Settings& settings();

// A switch value: a logical as it is; a text beginning "ON" (2+ chars) is on, "OFF"
// (3+ chars) is off, in any case; anything else leaves the setting unchanged (nullopt).
std::optional<bool> switch_value(const Value& v);

}  // namespace wos

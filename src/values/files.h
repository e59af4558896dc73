// Low-level file functions. They raise no failures; they report through their results.
// Names are relative to the current directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/value.h"

namespace wos {

bool FILE(std::string_view name);  // '*' and '?' match any file of the current directory
std::int64_t FOPEN(std::string_view name);    // read-only; -1 on failure
std::int64_t FCREATE(std::string_view name);  // create/truncate for writing; -1 on failure
// Reads up to n bytes into the first bytes of buffer, whose length never changes.
// Reads nothing unless buffer holds at least n bytes.
std::int64_t FREAD(std::int64_t handle, Text& buffer, std::int64_t n);
std::int64_t FWRITE(std::int64_t handle, std::string_view s);
std::int64_t FWRITE(std::int64_t handle, std::string_view s, std::int64_t n);
bool FCLOSE(std::int64_t handle);
std::int64_t FERASE(std::string_view name);  // exactly that name; 0 or -1

// The OS code of the last failed file function (2, 5, 32, ...), as failures carry it.
int os_code_from_errno(int err);

}  // namespace wos

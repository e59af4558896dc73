// Low-level file functions. They raise no failures; they report through their results.
// Names are relative to the current directory; an empty name or one holding a 0x00 byte
// names no file. A handle is one that FOPEN or FCREATE returned and FCLOSE has not closed:
// reads, writes and closes on any other number (-1 included) do nothing and return 0/false.
// A folder is no file: FILE is false for it and FOPEN/FCREATE refuse it.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/value.h"

namespace wos {

bool FILE(std::string_view name);             // '*' and '?' match any file of the current directory
std::int64_t FOPEN(std::string_view name);    // read-only; -1 on failure
std::int64_t FCREATE(std::string_view name);  // create/truncate for writing; -1 on failure
// Reads up to n bytes into the first bytes of buffer, whose length never changes.
// Reads nothing unless buffer holds at least n bytes.
std::int64_t FREAD(std::int64_t handle, Text& buffer, std::int64_t n);
// Writes s (or its first n bytes, n < 0 counting as 0); returns the bytes written. A
// write of no bytes cuts the file at the current position.
std::int64_t FWRITE(std::int64_t handle, std::string_view s);
std::int64_t FWRITE(std::int64_t handle, std::string_view s, std::int64_t n);
bool FCLOSE(std::int64_t handle);
std::int64_t FERASE(std::string_view name);  // exactly that name; 0 or -1

// The OS code a failure carries for an errno: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EROFS/EISDIR 5, EBADF 6, ENOMEM 8, EBUSY/ETXTBSY/EAGAIN/EWOULDBLOCK 32,
// EEXIST 80, EINVAL 87, ENOSPC/EDQUOT/EFBIG 112, ENAMETOOLONG 206, any other 31, 0 for 0.
int os_code_from_errno(int err);

}  // namespace wos

// Reading and writing a table file at an offset, for the pieces of an open table (the
// file, its record window and pack).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace wos::table_io {

// Reads exactly n bytes at offset; returns the bytes read (short at the end of the file),
// or -1 with errno.
ssize_t read_at(int fd, char* dst, std::size_t n, std::uint64_t offset);
// Writes exactly n bytes; raises "Write error" on a short write, after setting *failed.
void write_at(int fd, const std::string& name, const char* src, std::size_t n, std::uint64_t offset,
              bool* failed = nullptr);
std::uint64_t file_size(int fd);

}  // namespace wos::table_io

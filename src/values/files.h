// Low-level file functions. They raise no failures; they report through their results.
// Names are relative to the current directory; an empty name or one holding a 0x00 byte
// names no file. A handle is one that FOPEN or FCREATE returned and FCLOSE has not closed:
// reads, writes and closes on any other number (-1 included) do nothing and return 0/false.
// A folder is no file: FILE is false for it and FOPEN/FCREATE refuse it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/value.h"

namespace wos {

bool FILE(std::string_view name);             // '*' and '?' match any file of the current directory
std::int64_t FOPEN(std::string_view name);    // read-only; -1 on failure
std::int64_t FCREATE(std::string_view name);  // a new file (create_new_file); -1 on failure
// Reads up to n bytes into the first bytes of buffer, whose length never changes.
// Reads nothing unless buffer holds at least n bytes.
std::int64_t FREAD(std::int64_t handle, Text& buffer, std::int64_t n);
// Writes s (or its first n bytes, n < 0 counting as 0); returns the bytes written. A
// write of no bytes cuts the file at the current position.
std::int64_t FWRITE(std::int64_t handle, std::string_view s);
std::int64_t FWRITE(std::int64_t handle, std::string_view s, std::int64_t n);
bool FCLOSE(std::int64_t handle);
std::int64_t FERASE(std::string_view name);  // exactly that name; 0 or -1

// ---- Files the program writes ------------------------------------------------------------
// Every file the program writes is made new by one of these, so a name in the folder
// never leads a write anywhere else: a symbolic link under an output name is removed, not
// followed. Names with a 0x00 byte, or empty, are refused with EINVAL.

// A new, empty plain file under `name`, open for reading and writing (close-on-exec).
// Whatever the name holds is erased first: a file, or a symbolic link (never what it points
// to). A name that cannot be erased fails with the unlink's error: EISDIR for a folder,
// EACCES or EPERM for an entry of a folder we may not change. Then the file is made with
// O_CREAT | O_EXCL | O_NOFOLLOW, so that anything put under the name in between, a link
// included, is refused with EEXIST rather than followed. Mode 0666 less the umask.
// Returns the descriptor, or -1 with errno set.
int create_new_file(const std::string& name);

// A new plain file under a unique name in the folder `dir_fd` names (AT_FDCWD: the current
// one): `prefix` and six random letters and digits, other ones tried while the name is
// taken. Made with O_CREAT | O_EXCL | O_NOFOLLOW, open for reading and writing
// (close-on-exec), mode 0666 less the umask. Returns the descriptor and sets `made` to the
// name; -1 with errno set (and `made` the prefix followed by "XXXXXX") on failure.
int create_unique_file(int dir_fd, std::string_view prefix, std::string& made);

// create_unique_file in the folder of `beside`, the name beginning with `stem`; `made` is
// the path, that folder included.
int create_temporary_file(const std::string& beside, std::string_view stem, std::string& made);

// Opens an existing file for reading and writing (close-on-exec) without following a
// symbolic link: a link under the name fails with ELOOP.
int open_for_update(const std::string& name);

// The OS code a failure carries for an errno: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EROFS/EISDIR 5, ELOOP 5 (a symbolic link where a file of our own was
// expected: the program may not use it, so access is denied), EBADF 6, ENOMEM 8,
// EBUSY/ETXTBSY/EAGAIN/EWOULDBLOCK 32, EEXIST 80, EINVAL 87, ENOSPC/EDQUOT/EFBIG 112, ENAMETOOLONG 206, any
// other 31, 0 for 0.
int os_code_from_errno(int err);

}  // namespace wos

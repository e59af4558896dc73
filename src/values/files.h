// Low-level file functions. They raise no failures; they report through their results.
// Names are relative to the current directory; an empty name or one holding a 0x00 byte
// names no file. A handle is one that FOPEN or FCREATE returned and FCLOSE has not closed:
// reads, writes and closes on any other number (-1 included) do nothing and return 0/false.
// A folder is no file: FILE is false for it and FOPEN/FCREATE refuse it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// The same for reading only: a table that is only read may be read-only for us.
int open_for_reading(const std::string& name);

// ---- Temporary files -----------------------------------------------------------------------
// A temporary file is locked by its maker (flock, exclusive) for as long as it is open, and is
// made without a name (O_TMPFILE) where the file system allows, so that a process killed
// outright leaves nothing behind. Elsewhere it gets a name of the program's own pattern: a
// stem, ".wos-" and six letters and digits ("core.dbt.wos-k3J9xq"); such a name that a killed
// process left is removed by the next run (remove_stale_temporaries).

// A new temporary file in the folder `dir_fd` names (AT_FDCWD: the current one), open for
// reading and writing (close-on-exec), mode 0666 less the umask. `name` is "" when the file
// has no name, else its name in that folder (`stem` + ".wos-" + six characters). -1 with
// errno set on failure.
int create_temporary(int dir_fd, std::string_view stem, std::string& name);
// create_temporary in the folder of the path `beside`, the stem its last part; `name` is ""
// or the path of the named file, that folder included.
int create_temporary_beside(const std::string& beside, std::string& name);
// Gives the temporary file `fd` a name of the pattern in the folder `dir_fd` (the folder it
// was made in), never replacing anything: false with errno set when it cannot.
bool name_temporary(int fd, int dir_fd, std::string_view stem, std::string& name);
// Whether a file name is of the temporaries' pattern.
bool is_temporary_name(std::string_view name);
// The names in the folder `dir_fd` (AT_FDCWD: the current one), without "." and "..", in
// the order the folder lists them; none when it cannot be read. The descriptor's own reading
// position is left alone.
std::vector<std::string> folder_entries(int dir_fd);
// Removes from the folder `dir_fd` every plain file of the temporaries' pattern that no
// process holds (its lock can be taken): what killed runs left. Returns how many.
int remove_stale_temporaries(int dir_fd);

// ---- The folder lock ---------------------------------------------------------------------
// One run at a time per folder: an exclusive lock (flock) on the folder itself, so that no
// file is made for it and none is left behind; it is given back when the object goes or the
// process ends, however it ends.
class FolderLock {
 public:
  enum class State {
    kHeld,         // this process works in the folder
    kBusy,         // another process holds the lock
    kUnavailable,  // the folder cannot be locked (a file system without locks): error()
  };
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  State state() const { return state_; }
  int error() const { return error_; }  // the errno of kUnavailable

 private:
  int fd_ = -1;
  State state_ = State::kUnavailable;
  int error_ = 0;
};

// Whether a run or command (`program`: "wos-collab", "wos-collab report") may go on in a
// folder with this lock. Busy: one line on standard error, "PROGRAM: another wos-collab is
// working in this folder", and false (nothing may be touched). Unavailable: one line saying
// that the folder cannot be locked, and true (the run goes on unguarded). Held: true.
bool folder_lock_allows(const FolderLock& lock, std::string_view program);

// The OS code a failure carries for an errno: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EROFS/EISDIR 5, ELOOP 5 (a symbolic link where a file of our own was
// expected: the program may not use it, so access is denied), EBADF 6, ENOMEM 8,
// EBUSY/ETXTBSY/EAGAIN/EWOULDBLOCK 32, EEXIST 80, EINVAL 87, ENOSPC/EDQUOT/EFBIG 112, ENAMETOOLONG 206, any
// other 31, 0 for 0.
int os_code_from_errno(int err);

}  // namespace wos

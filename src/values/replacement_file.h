// A file written as a temporary file in its folder and put in place over its real name
// when complete, so that a reader never sees half of it and a failure leaves the old file
// as it was.
//
// The temporary file has no name while it is written where the file system allows
// (files.h: create_temporary), so that a process killed meanwhile leaves nothing behind;
// it gets a temporary name only when it is put in place, and the rename over the real
// name follows at once. Elsewhere it is a new plain file under a temporary name from the
// start. Either way it is never made through a symbolic link, and the rename replaces
// whatever stood under the name, a symbolic link included, without following it.
//
// The new file keeps the mode of the plain file it replaces (and its owner and group as
// far as the system lets us give them); a new name gets mode 0666 less the umask. Until
// it is in place the temporary file is removed when the object goes away, and also when
// the process ends on SIGINT, SIGTERM or SIGHUP once remove_temporaries_on_signal() was
// called.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace wos {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Makes the temporary file in the folder `dir_fd` names (AT_FDCWD: the current one)
  // for the final name `name` (no slash in it). False, with error() set, when it cannot.
  bool open(int dir_fd, std::string_view name);
  // Appends bytes (buffered). False, with error() set, when a write failed; later writes
  // and commit() then fail too.
  bool write(std::string_view bytes);
  // finish(), then puts the file in place. False, with error() set, when any step failed;
  // the temporary file is then removed.
  bool commit();
  // Writes what is buffered: the file is complete, not yet in place. False, with error()
  // set, when a write failed.
  bool finish();
  // Removes the temporary file; the name keeps what it had.
  void abandon();

  int error() const { return error_; }  // an errno value, 0 when none
  const std::string& name() const { return name_; }

 private:
  friend bool commit_together(std::span<ReplacementFile* const> files, ReplacementFile*& failed);
  bool flush();
  // The finished file under its temporary name (given one now when it has none).
  bool name_it();
  // The temporary name renamed over the real one.
  bool place();
  void forget_name();

  int dir_fd_ = -1;
  int fd_ = -1;
  int error_ = 0;
  int slot_ = -1;  // the entry in the signal-time list of temporary files
  std::string name_;
  std::string temp_name_;  // "" while the file has no name
  std::string buffer_;
};

// Puts several finished files in place together: each gets its temporary name first, and
// only when all have one are they renamed over their names, one after the other; a folder
// standing under one of the names fails them all before any rename. False when one could
// not be put in place: `failed` is that file (its error() says why), every temporary file
// is removed, and each name keeps what it had (unless a rename itself failed, which leaves
// the files renamed before it in place).
bool commit_together(std::span<ReplacementFile* const> files, ReplacementFile*& failed);

// A folder of temporary files (`name` in the folder `dir_fd` names) that the handlers
// below remove too, after the temporary files, when it is empty then. Returns the slot
// for forget_folder_on_signal (-1 when the list is full: only a signal could then leave
// the folder behind).
int remove_folder_on_signal(int dir_fd, const std::string& name);
void forget_folder_on_signal(int slot);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every temporary file that
// has a name and is not yet in place, and end the process with status 130. For commands
// that have no console of their own; the full run handles its signals in the console.
void remove_temporaries_on_signal();

}  // namespace wos

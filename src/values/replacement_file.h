// A file written under a temporary name in its folder and renamed over its real name
// when complete, so that a reader never sees half of it and a failure leaves the old
// file as it was.
//
// The temporary file is always a new plain file (made with O_EXCL, so never through a
// symbolic link), with the usual mode 0666 less the umask. The rename replaces whatever
// stood under the name, a symbolic link included, without following it. Until commit()
// the temporary file is removed when the object goes away, and also when the process
// ends on SIGINT, SIGTERM or SIGHUP once remove_temporaries_on_signal() was called.
#pragma once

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
  // Writes what is buffered, closes the file and renames it over the name. False, with
  // error() set, when any step failed; the temporary file is then removed.
  bool commit();
  // Removes the temporary file; the name keeps what it had.
  void abandon();

  int error() const { return error_; }  // an errno value, 0 when none
  const std::string& name() const { return name_; }

 private:
  bool flush();
  int dir_fd_ = -1;
  int fd_ = -1;
  int error_ = 0;
  int slot_ = -1;  // the entry in the signal-time list of temporary files
  std::string name_;
  std::string temp_name_;
  std::string buffer_;
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every temporary file not
// yet committed and end the process with status 130. For commands that have no console
// of their own; the full run handles its signals in the console.
void remove_temporaries_on_signal();

}  // namespace wos

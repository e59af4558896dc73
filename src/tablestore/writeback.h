// Early write-back: the bytes a run writes are sent on their way to the disk while the run
// goes on, instead of all waiting in the page cache until the kernel's own flush (or the
// user's `sync`) at the end.
//
// Each file written in large pieces (tables, memo and index files, the text files of an
// export, data2.txt) has a WriteBack beside its descriptor, told of every write. When the
// file is closed after 64 KiB or more were written through that descriptor, it is handed,
// with a descriptor of its own, to one background thread, which asks the kernel to write
// it out 16 MiB at a time (sync_file_range with SYNC_FILE_RANGE_WRITE: no change to the
// bytes or to when the file is complete), each piece once the machine has less than 32 MiB
// under write-out: the run's own reads, removals and cuts of files that are being written
// out wait for the disk's queue, which must stay short. Files wait their turn in the order
// they were closed; the close and the run's own writes never wait for them. Nothing is
// started while the file is still being written: on ext4 a start allocates the file's
// blocks under the lock the next write to that file needs, and the run's writes waited
// for it.
//
// The writes themselves are made by the stage's thread or, for tables and memo files, by
// the writer thread (queued_writes.h), which raises its own failures. A failure the kernel
// reports while starting a write-back (an I/O error, a full device) is found by the
// background thread: it is kept and raised on the stage's thread at its next check for a
// cancel (values/failure.h), a point where every table is whole, with the message, file
// name and choices a failed write of that file has, or at the run's end, before it reports
// success, once the start being made is made (writeback::finish, which gives up those not
// yet made). Several are raised in the order found: the first one ends the run
// (data2.txt's also offers Default, which goes on to the next). One found for the tables
// the end hooks close is not raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "values/failure.h"

namespace wos {

class WriteBack {
 public:
  WriteBack() = default;
  ~WriteBack() { forget(); }
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  // The failure a failed write of the file named raises; its os_code is filled in from
  // the error found.
  using FailureOf = Failure (*)(const std::string& file);

  // After n bytes were written to fd, the file `file`.
  void wrote(int fd, std::size_t n, const std::string& file, FailureOf failure = table_write_failure);

  // The failure a failed write of a table, memo or index file raises.
  static Failure table_write_failure(const std::string& file);
  // Before the descriptor is closed after its last write: the write-back of the whole
  // file is handed to the background thread (when anything was written through it).
  void closing();
  // Before the descriptor is closed or given up without that (a failed file, a file
  // dropped on the way out): nothing is started on it.
  void forget();

 private:
  // Fewer bytes than this written through a descriptor start nothing: a small file (the
  // sorting stages' temp.dbf) is often removed soon after, and removing a file whose blocks
  // the start made the file system allocate waits for the disk to discard them.
  static constexpr std::uint64_t kSmallest = 64 * 1024;
  int fd_ = -1;  // the descriptor written through, -1 when none
  std::uint64_t written_ = 0;
  std::string file_;
  FailureOf failure_ = table_write_failure;
};

namespace writeback {

// For tests: the call that starts a piece of a write-back (default: sync_file_range, flags
// SYNC_FILE_RANGE_WRITE), returning 0 or -1 with errno; nullptr restores the default.
// Waits until the background thread is idle.
using StartFunction = int (*)(int fd, std::uint64_t offset, std::uint64_t length, unsigned flags);
void set_start_for_tests(StartFunction start);
// For tests: what tells the bytes the machine has under write-out (default: from
// /proc/meminfo); nullptr restores the default.
using InFlightFunction = std::uint64_t (*)();
void set_in_flight_for_tests(InFlightFunction in_flight);
// For tests: waits until every start handed to the background thread is done.
void drain();
// At the end of a run, before it reports success: gives up the starts not yet made (their
// bytes are left to the system), waits for the one being made, and raises a failure found
// there or earlier, as a check does. (The program's exit would wait for a call inside the
// kernel anyway.)
void finish();

}  // namespace writeback
}  // namespace wos

// Early write-back: the bytes a run writes are sent on their way to the disk while the run
// goes on, instead of all waiting in the page cache until the kernel's own flush (or the
// user's `sync`) at the end.
//
// Each file written in large pieces (tables, memo and index files, the text files of an
// export, data2.txt) has a WriteBack beside its descriptor. After every write it is told
// the range written; once kStep bytes have gathered since the last start, it asks the
// kernel to start writing the whole pages written after the last start out (sync_file_range with
// SYNC_FILE_RANGE_WRITE: no waiting for the disk, no change to the bytes or to when the file is complete).
// The request is handed to one background thread, since the kernel may make the caller wait for room in the
// disk's queue; the run's own writes never wait for it.
//
// Every write is still made by the thread that runs the stage, so a full disk or any other
// failed write is raised where it happens. Only a failure the kernel reports while starting
// a write-back (an I/O error, a full device) is found by the background thread: it is kept
// and raised on the stage's thread at its next check for a cancel (values/failure.h), a
// point where every table is whole, with the message, file name and choices a failed
// write of that file has. While one is kept, later ones are dropped: the first one
// ends the run (data2.txt's also offers Default, which goes on). One found after
// the run's last check, or while the program ends, is not raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "values/failure.h"

namespace wos {

class WriteBack {
 public:
  // Bytes written to a file between two starts of its write-back.
  static constexpr std::size_t kStep = std::size_t{8} << 20;

  WriteBack() = default;
  ~WriteBack() { forget(); }
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  // The failure a failed write of the file named raises; its os_code is filled in from
  // the error found.
  using FailureOf = Failure (*)(const std::string& file);

  // After n bytes were written at offset to fd, the file `file`.
  void wrote(int fd, std::uint64_t offset, std::size_t n, const std::string& file,
             FailureOf failure = table_write_failure);

  // The failure a failed write of a table, memo or index file raises.
  static Failure table_write_failure(const std::string& file);
  // Before the descriptor is closed (or given up): nothing more is started on it, and a
  // start already handed to the background thread is done or dropped when this returns.
  void forget();

 private:
  int fd_ = -1;
  std::uint64_t id_ = 0;  // this file's requests in the background queue
  // Bytes before from_ were started (or written before the first start); the file was
  // written up to end_. Bytes rewritten before from_ (a header, a record changed in place)
  // are left to the kernel's own flush.
  std::uint64_t from_ = 0;
  std::uint64_t end_ = 0;
  std::size_t gathered_ = 0;  // bytes written since the last start
  static constexpr std::uint64_t kPage = 4096;
};

namespace writeback {

// For tests: the call that starts a write-back (default: sync_file_range with
// SYNC_FILE_RANGE_WRITE), returning 0 or -1 with errno; nullptr restores the default.
// Waits until the background thread is idle.
using StartFunction = int (*)(int fd, std::uint64_t offset, std::uint64_t length);
void set_start_for_tests(StartFunction start);
// For tests: waits until every start handed to the background thread is done.
void drain();

}  // namespace writeback
}  // namespace wos

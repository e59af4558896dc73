// Queued writes: the record and memo writes of open tables are made by one writer thread,
// so that copying the bytes into the page cache (about half of a run's time on its own
// core) goes on beside the stage's work instead of between its steps.
//
// A table or memo file hands each write (a window of records, a gathered piece of memo
// texts, a header) to the writer with a copy of its bytes; the writer makes the writes in
// the order they were handed over. The stage's thread waits for them only when it must
// see their result: before it reads from the file, sizes, cuts or closes it (settle()),
// and when more than kQueueBytes are waiting (the queue does not grow with the input).
// Two descriptors of one file (one inode) share its queue, so a read through either
// waits for the writes made through both.
//
// A failed write (a full disk, an I/O error) is found by the writer: it is kept and raised
// on the stage's thread at its next check for a cancel (values/failure.h), a point where
// every table is whole, with the message, file and choices a failed write of that file
// raises, or at the next settle() of that file, whichever comes first. The writer makes
// no later write of a file after one failed, so the file holds a prefix of what was
// handed over and its table's header, written after settle() on the way out, counts the
// whole records it holds. queued_writes::finish() waits for the last writes at the end
// of a run and raises what they found before the run reports success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wos {

namespace queued_writes {
struct FileQueue;
}

class QueuedWrites {
 public:
  // Bytes handed over and not yet written beyond which the next hand-over waits.
  static constexpr std::size_t kQueueBytes = 8u << 20;

  QueuedWrites() = default;
  ~QueuedWrites() { detach(); }
  QueuedWrites(const QueuedWrites&) = delete;
  QueuedWrites& operator=(const QueuedWrites&) = delete;

  // The writes that follow go to fd, the file named `file` (the name its failures give).
  // Waits for the writes another descriptor of the same file handed over.
  void attach(int fd, const std::string& file);
  // Waits for the writes handed over (without raising what they found) and forgets the
  // descriptor: call before it is closed.
  void detach();
  bool attached() const { return fd_ >= 0; }

  // Hands a write of n bytes at offset over (the bytes are copied).
  void write(const char* data, std::size_t n, std::uint64_t offset);
  void write(std::string&& bytes, std::uint64_t offset);
  // An empty buffer with room for n bytes, for bytes gathered to be handed over whole:
  // one of the buffers written before when one is free.
  static std::string spare_buffer(std::size_t n);

  // Waits until every write handed over for the file is made; false when one of them
  // failed (none after it was made).
  bool settle();
  // The same for the writes of any of the n bytes at offset.
  bool settle(std::uint64_t offset, std::uint64_t n);
  // After settle() returned false: raises the failure (the one kept for the next check,
  // or this file's own when another one was kept and answered with Default).
  void raise_failure();

 private:
  int fd_ = -1;
  std::shared_ptr<queued_writes::FileQueue> queue_;
};

namespace queued_writes {

// For tests: the call that makes a write (default: pwrite), returning the bytes written or
// -1 with errno; nullptr restores the default. Waits until the writer is idle.
using WriteFunction = long (*)(int fd, const char* data, std::size_t n, std::uint64_t offset);
void set_write_for_tests(WriteFunction write);

// At the end of a run, before it reports success: waits for every write still queued and
// raises a failure one of them (or an earlier one) found, as a check does.
void finish();
// For tests: waits until the writer has made every write handed over.
void drain();
// Whether a table or memo file is open on the file (device, inode).
bool in_use(std::uint64_t device, std::uint64_t inode);

}  // namespace queued_writes
}  // namespace wos

#include "tablestore/queued_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tablestore/background_thread.h"
#include "tablestore/dbf.h"
#include "values/failure.h"

namespace wos {
namespace queued_writes {

// The writes of one file (one inode), shared by its descriptors and their queued writes.
// Guarded by the writer's mutex, but for `error`, which only the writer thread changes
// (under the mutex) and reads without it.
struct FileQueue {
  std::string file;  // the name its failures give
  // The bytes [first, second) of each write handed over and not yet made (or dropped after
  // a failure), in the order they were handed over.
  std::deque<std::pair<std::uint64_t, std::uint64_t>> waiting;
  int error = 0;  // the first failed write's errno (-1: no byte written, no errno)

  bool written(std::uint64_t from, std::uint64_t to) const {
    for (const auto& w : waiting)
      if (w.first < to && from < w.second) return false;
    return true;
  }
};

}  // namespace queued_writes

namespace {
using queued_writes::FileQueue;

struct Request {
  int fd;
  std::shared_ptr<FileQueue> queue;
  std::string bytes;
  std::uint64_t offset;
};

long write_with_pwrite(int fd, const char* data, std::size_t n, std::uint64_t offset) {
  return ::pwrite(fd, data, n, static_cast<off_t>(offset));
}

std::atomic<queued_writes::WriteFunction> g_write{&write_with_pwrite};

// 0, or the errno of a write that could not be made whole (-1 when it wrote nothing and
// the system gave no reason).
int write_whole(int fd, const std::string& bytes, std::uint64_t offset) {
  const queued_writes::WriteFunction write = g_write.load(std::memory_order_acquire);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long put = write(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return -1;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

Failure failure_of(const FileQueue& q) {
  return dbf::make_failure(dbf::kWriteFailure, q.file, {}, q.error > 0 ? dbf::os_code_of(q.error) : 0);
}

// The writer thread and its queue. Made on first use and never destroyed: a table closed
// by a destructor at the program's end may still hand over and wait for its last writes
// after static objects are gone.
class Writer {
 public:
  static Writer& get() {
    static Writer* writer = new Writer;
    return *writer;
  }

  std::shared_ptr<FileQueue> queue_of(int fd, const std::string& file) {
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!known) return make_queue(file);
    // Queues of files no longer open are forgotten now and then.
    if (files_.size() >= 64) {
      for (auto it = files_.begin(); it != files_.end();) it = it->second.expired() ? files_.erase(it) : ++it;
    }
    std::weak_ptr<FileQueue>& known_queue = files_[{st.st_dev, st.st_ino}];
    std::shared_ptr<FileQueue> q = known_queue.lock();
    if (!q) {
      q = make_queue(file);
      known_queue = q;
    }
    return q;
  }

  void push(Request r) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_started_) start_thread();
    const std::size_t n = r.bytes.size();
    made_.wait(lock, [&] { return waiting_bytes_ == 0 || waiting_bytes_ + n <= QueuedWrites::kQueueBytes; });
    waiting_bytes_ += n;
    r.queue->waiting.emplace_back(r.offset, r.offset + n);
    queue_.push_back(std::move(r));
    work_.notify_one();
  }

  // False when a write of q failed.
  bool settle(FileQueue& q, std::uint64_t from = 0, std::uint64_t to = UINT64_MAX) {
    std::unique_lock<std::mutex> lock(mutex_);
    made_.wait(lock, [&] { return q.written(from, to); });
    return q.error == 0;
  }

  // An empty buffer with room for n bytes: the one written out last when there is one, so
  // that the few buffers the queue holds are used again and again, warm in the processor's
  // caches, instead of fresh memory the system must first hand out.
  std::string spare(std::size_t n) {
    std::string buffer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spares_.empty()) {
        buffer.swap(spares_.back());
        spares_.pop_back();
        spare_bytes_ -= buffer.capacity();
      }
    }
    buffer.reserve(n);
    return buffer;
  }

  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    made_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }

  bool in_use(dev_t device, ino_t inode) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find({device, inode});
    return it != files_.end() && !it->second.expired();
  }

 private:
  Writer() = default;

  static std::shared_ptr<FileQueue> make_queue(const std::string& file) {
    auto q = std::make_shared<FileQueue>();
    q->file = file;
    return q;
  }

  void start_thread() {
    start_background_thread([this] { run(); });
    thread_started_ = true;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty(); });
      Request r = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      // After a failed write of a file none of its later ones is made: the file keeps
      // what was written before it, whole records counted by its header on the way out.
      const int err = r.queue->error == 0 ? write_whole(r.fd, r.bytes, r.offset) : 0;
      const std::size_t n = r.bytes.size();
      if (err != 0) {
        Failure f;
        {
          std::lock_guard<std::mutex> relock(mutex_);
          r.queue->error = err;
          f = failure_of(*r.queue);
        }
        raise_at_next_check(std::move(f));
      }
      lock.lock();
      // Kept for the next hand-over while the spares hold no more than the queue may.
      if (r.bytes.capacity() <= QueuedWrites::kQueueBytes &&
          spare_bytes_ + r.bytes.capacity() <= QueuedWrites::kQueueBytes) {
        r.bytes.clear();
        spare_bytes_ += r.bytes.capacity();
        spares_.push_back(std::move(r.bytes));
      }
      waiting_bytes_ -= n;
      r.queue->waiting.pop_front();
      busy_ = false;
      made_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;  // a write was handed over
  std::condition_variable made_;  // a write was made
  std::deque<Request> queue_;
  std::size_t waiting_bytes_ = 0;    // handed over, not yet written
  std::vector<std::string> spares_;  // buffers written out, to be used again
  std::size_t spare_bytes_ = 0;      // their capacity
  bool busy_ = false;                // a write is being made
  bool thread_started_ = false;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<FileQueue>> files_;
};

}  // namespace

void QueuedWrites::attach(int fd, const std::string& file) {
  detach();
  queue_ = Writer::get().queue_of(fd, file);
  fd_ = fd;
  (void)Writer::get().settle(*queue_);
}

void QueuedWrites::detach() {
  if (queue_) (void)Writer::get().settle(*queue_);
  queue_.reset();
  fd_ = -1;
}

void QueuedWrites::write(const char* data, std::size_t n, std::uint64_t offset) {
  if (!queue_ || n == 0) return;
  std::string bytes = Writer::get().spare(n);
  bytes.assign(data, n);
  write(std::move(bytes), offset);
}

std::string QueuedWrites::spare_buffer(std::size_t n) { return Writer::get().spare(n); }

void QueuedWrites::write(std::string&& bytes, std::uint64_t offset) {
  if (!queue_ || bytes.empty()) return;
  Writer::get().push(Request{fd_, queue_, std::move(bytes), offset});
}

bool QueuedWrites::settle() { return !queue_ || Writer::get().settle(*queue_); }

bool QueuedWrites::settle(std::uint64_t offset, std::uint64_t n) {
  return !queue_ || Writer::get().settle(*queue_, offset, offset + n);
}

void QueuedWrites::raise_failure() {
  // The failure kept for the next check is raised first: it is this one, or an earlier one
  // of another file (which ends the run, or is answered with Default and returns).
  check_kept_failure();
  if (!queue_) return;
  // The error is set once, before the settle() that found it returned.
  const Failure f = failure_of(*queue_);
  dbf::raise_wants_retry(dbf::kWriteFailure, f.file_name, {}, f.os_code);
}

namespace queued_writes {

void set_write_for_tests(WriteFunction write) {
  Writer::get().drain();
  g_write.store(write ? write : &write_with_pwrite, std::memory_order_release);
}

void finish() {
  Writer::get().drain();
  check_kept_failure();
}

void drain() { Writer::get().drain(); }

bool in_use(std::uint64_t device, std::uint64_t inode) {
  return Writer::get().in_use(static_cast<dev_t>(device), static_cast<ino_t>(inode));
}

}  // namespace queued_writes
}  // namespace wos

#include "tablestore/writeback.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tablestore/dbf.h"

namespace wos {
namespace {

int start_write_back(int fd, std::uint64_t offset, std::uint64_t length) {
  return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::atomic<writeback::StartFunction> g_start{&start_write_back};

// What a start of the write-back may report that means the bytes will not reach the disk.
// Anything else (a file system without write-back, a descriptor that is no regular file,
// a passing shortage of memory) leaves the bytes to the kernel's own flush.
bool lost_bytes(int err) { return err == EIO || err == ENOSPC; }

// A start of the whole file's write-back, on a descriptor of its own that the background
// thread closes once the start is made.
struct Request {
  int fd;
  Failure failure;
};

// The background thread and its queue. Made on first use and never destroyed: a table
// closed by a destructor at the program's end may still forget its file after static
// objects are gone; the thread then waits for work that never comes until the process ends.
class Worker {
 public:
  static Worker& get() {
    static Worker* worker = new Worker;
    return *worker;
  }

  void push(Request r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_started_) start_thread();
    queue_.push_back(std::move(r));
    work_.notify_one();
  }

  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }

 private:
  Worker() = default;

  // The thread takes no signals: they stay with the stage's thread, whose handlers expect them.
  void start_thread() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([this] { run(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
      int err = 0;
      if (g_start.load(std::memory_order_acquire)(r.fd, 0, 0) != 0) err = errno;
      ::close(r.fd);
      if (lost_bytes(err)) {
        r.failure.os_code = dbf::os_code_of(err);
        raise_at_next_check(std::move(r.failure));
      }
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Request> queue_;
  bool busy_ = false;  // a start is being made
  bool thread_started_ = false;
};

}  // namespace

void WriteBack::wrote(int fd, std::size_t n, const std::string& file, FailureOf failure) {
  if (n == 0 || fd < 0) return;
  if (fd != fd_) {
    fd_ = fd;
    file_ = file;
    written_ = 0;
  }
  written_ += n;
  failure_ = failure;
}

void WriteBack::closing() {
  if (fd_ >= 0 && written_ >= kSmallest) {
    // A descriptor of its own, so that the file may be closed at once and its number reused
    // while the start is still waiting or being made. It shares the file's lock, which is
    // given up here as the close would give it up: the file may be opened and locked again
    // at once.
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      (void)::flock(own, LOCK_UN);
      Worker::get().push(Request{own, failure_(file_)});
    }
  }
  forget();
}

Failure WriteBack::table_write_failure(const std::string& file) {
  return dbf::make_failure(dbf::kWriteFailure, file);
}

void WriteBack::forget() {
  fd_ = -1;
  written_ = 0;
  file_.clear();
}

namespace writeback {

void set_start_for_tests(StartFunction start) {
  Worker::get().drain();
  g_start.store(start ? start : &start_write_back, std::memory_order_release);
}

void drain() { Worker::get().drain(); }

void finish() {
  drain();
  check_kept_failure();
}

}  // namespace writeback
}  // namespace wos

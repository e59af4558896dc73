#include "tablestore/writeback.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "tablestore/background_thread.h"
#include "tablestore/dbf.h"
#include "tablestore/queued_writes.h"

namespace wos {
namespace {

int sync_range(int fd, std::uint64_t offset, std::uint64_t length, unsigned flags) {
  return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags);
}

std::atomic<writeback::StartFunction> g_start{&sync_range};

// A file's write-back is started a piece at a time, each piece once the machine has fewer
// than kOnTheirWay bytes under write-out: a whole file started at once filled the disk's
// queue for seconds, and whatever the run touched meanwhile (a page of a table being
// written out, a directory block, a file cut short) waited behind it. The thread waits
// for room by looking now and then, never inside the kernel, so that the run's end does
// not wait for the disk either.
constexpr std::uint64_t kPiece = 16u << 20;
constexpr std::uint64_t kOnTheirWay = 32u << 20;
constexpr auto kLookAgain = std::chrono::milliseconds(2);

// The bytes the machine has under write-out: the "Writeback" line of /proc/meminfo (0 when
// it cannot be read: the pieces are then started one after the other).
std::uint64_t bytes_under_write_out() {
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nWriteback:");
  if (line == nullptr) return 0;
  return std::strtoull(line + std::strlen("\nWriteback:"), nullptr, 10) * 1024;
}

std::atomic<writeback::InFlightFunction> g_in_flight{&bytes_under_write_out};

// What a start of the write-back may report that means the bytes will not reach the disk.
// Anything else (a file system without write-back, a descriptor that is no regular file,
// a passing shortage of memory) leaves the bytes to the kernel's own flush.
bool lost_bytes(int err) { return err == EIO || err == ENOSPC; }

// A start of the whole file's write-back, on a descriptor of its own that the background
// thread closes once the start is made.
struct Request {
  int fd;
  Failure failure;
  std::uint64_t offset = 0;  // the pieces before it are started
};

// A file the run has open as a table or memo file again (it reads or changes it) waits
// until it is closed: writing out a file takes its locks in the file system, and the
// run's next write, extension or close of it waited for them (behind the disk's queue
// when the file system had to read its block bitmaps).
bool open_in_run(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && queued_writes::in_use(st.st_dev, st.st_ino);
}

constexpr auto kWhileInUse = std::chrono::milliseconds(10);  // how often such a file is looked at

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

  // The starts not yet made are given up (their bytes are left to the system's own
  // write-back) and the one being made is finished.
  void stop() {
    std::deque<Request> dropped;
    std::unique_lock<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    stopping_ = true;
    idle_.wait(lock, [&] { return !busy_; });
    stopping_ = false;
    lock.unlock();
    for (const Request& r : dropped) ::close(r.fd);
  }

 private:
  Worker() = default;

  void start_thread() {
    start_background_thread([this] { run(); });
    thread_started_ = true;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty(); });
      // The first file the run does not have open; when it has every one, it looks again
      // a little later or when another file comes.
      auto next =
          std::find_if(queue_.begin(), queue_.end(), [](const Request& r) { return !open_in_run(r.fd); });
      if (next == queue_.end()) {
        const std::size_t waiting = queue_.size();
        work_.wait_for(lock, kWhileInUse, [&] { return queue_.size() != waiting; });
        continue;
      }
      Request r = std::move(*next);
      queue_.erase(next);
      busy_ = true;
      lock.unlock();
      const int err = write_out(r);
      lock.lock();
      busy_ = false;
      if (err == kInUse) {
        queue_.push_back(std::move(r));
      } else {
        ::close(r.fd);
        if (lost_bytes(err)) {
          r.failure.os_code = dbf::os_code_of(err);
          lock.unlock();
          raise_at_next_check(std::move(r.failure));
          lock.lock();
        }
      }
      idle_.notify_all();
    }
  }

  // Starts the write-back of the file in pieces (see kPiece) from r.offset on; 0, the
  // errno of a failure, or kInUse when the run opened the file again meanwhile (r.offset
  // then tells where to go on). A file removed meanwhile is not written out; stop() ends
  // it between pieces.
  static constexpr int kInUse = -1;
  int write_out(Request& r) {
    const writeback::StartFunction call = g_start.load(std::memory_order_acquire);
    const writeback::InFlightFunction in_flight = g_in_flight.load(std::memory_order_acquire);
    struct stat st {};
    if (::fstat(r.fd, &st) != 0 || st.st_nlink == 0) return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    for (; r.offset < size; r.offset += kPiece) {
      for (;;) {
        if (stopping()) return 0;
        if (in_flight() < kOnTheirWay) break;
        std::this_thread::sleep_for(kLookAgain);
      }
      if (open_in_run(r.fd)) return kInUse;
      if (call(r.fd, r.offset, kPiece, SYNC_FILE_RANGE_WRITE) != 0) return errno;
    }
    return 0;
  }

  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Request> queue_;
  bool busy_ = false;      // a start is being made
  bool stopping_ = false;  // stop() waits for the start being made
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

void set_in_flight_for_tests(InFlightFunction in_flight) {
  Worker::get().drain();
  g_in_flight.store(in_flight ? in_flight : &bytes_under_write_out, std::memory_order_release);
}

void set_start_for_tests(StartFunction start) {
  Worker::get().drain();
  g_start.store(start ? start : &sync_range, std::memory_order_release);
}

void drain() { Worker::get().drain(); }

void finish() {
  Worker::get().stop();
  check_kept_failure();
}

}  // namespace writeback
}  // namespace wos

#include "tablestore/writeback.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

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
std::atomic<std::uint64_t> g_next_id{1};

// What a start of the write-back may report that means the bytes will not reach the disk.
// Anything else (a file system without write-back, a descriptor that is no regular file,
// a passing shortage of memory) leaves the bytes to the kernel's own flush.
bool lost_bytes(int err) { return err == EIO || err == ENOSPC; }

struct Request {
  std::uint64_t id;
  int fd;
  std::uint64_t offset;
  std::uint64_t length;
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

  // Drops the file's waiting requests and waits until the thread is not working on it.
  void forget(std::uint64_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [id](const Request& r) { return r.id == id; }),
                 queue_.end());
    idle_.wait(lock, [&] { return busy_ != id; });
  }

  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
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
      busy_ = r.id;
      lock.unlock();
      int err = 0;
      if (g_start.load(std::memory_order_acquire)(r.fd, r.offset, r.length) != 0) err = errno;
      if (lost_bytes(err)) {
        r.failure.os_code = dbf::os_code_of(err);
        raise_at_next_check(std::move(r.failure));
      }
      lock.lock();
      busy_ = 0;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Request> queue_;
  std::uint64_t busy_ = 0;  // the id of the request being started, 0 when none
  bool thread_started_ = false;
};

}  // namespace

void WriteBack::wrote(int fd, std::uint64_t offset, std::size_t n, const std::string& file,
                      FailureOf failure) {
  if (n == 0 || fd < 0) return;
  if (fd != fd_) {
    forget();
    fd_ = fd;
    from_ = offset / kPage * kPage;
    end_ = from_;
  }
  end_ = std::max(end_, offset + n);
  gathered_ += n;
  if (gathered_ < kStep) return;
  gathered_ = 0;
  // Whole pages only: the page the next write goes on with stays out, so that write never
  // waits for a page the background thread holds while it hands it to the disk.
  const std::uint64_t to = end_ / kPage * kPage;
  if (to <= from_) return;
  if (id_ == 0) id_ = g_next_id.fetch_add(1, std::memory_order_relaxed);
  Worker::get().push(Request{id_, fd_, from_, to - from_, failure(file)});
  from_ = to;
}

Failure WriteBack::table_write_failure(const std::string& file) {
  return dbf::make_failure(dbf::kWriteFailure, file);
}

void WriteBack::forget() {
  if (id_ != 0) Worker::get().forget(id_);
  id_ = 0;
  fd_ = -1;
  gathered_ = 0;
}

namespace writeback {

void set_start_for_tests(StartFunction start) {
  Worker::get().drain();
  g_start.store(start ? start : &start_write_back, std::memory_order_release);
}

void drain() { Worker::get().drain(); }

}  // namespace writeback
}  // namespace wos

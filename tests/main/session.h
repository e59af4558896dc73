// Runs the program in batch mode in the current folder: its standard input is a pipe the
// test writes keys into, standard output (the transcript) and standard error are read
// back. Screens are split at the transcript separator.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace wos::test {

inline const char* program_path() {
  const char* env = std::getenv("WOS_BINARY");
  return env != nullptr && *env != '\0' ? env : WOS_BINARY;
}

class Session {
 public:
  // `stdout_mode`: 0 a pipe read by the test, 1 closed, 2 a pipe whose reader is gone.
  explicit Session(int stdout_mode = 0) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (stdout_mode == 1) {
      posix_spawn_file_actions_addclose(&fa, 1);
    } else {
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    char* argv[] = {const_cast<char*>(program_path()), nullptr};
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (stdout_mode == 2) {
      ::close(out_);
      out_ = -1;
    }
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~Session() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void send(const std::string& keys) {
    if (in_ >= 0) [[maybe_unused]]
      auto n = ::write(in_, keys.data(), keys.size());
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next screen of the transcript (without its separator); none when the output
  // ended or nothing came within 20 seconds.
  std::optional<std::string> next_screen() {
    const std::string sep(80, '-');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::size_t at = out_buf_.find(sep + "\n");
      if (at != std::string::npos) {
        std::string screen = out_buf_.substr(0, at);
        out_buf_.erase(0, at + sep.size() + 1);
        return screen;
      }
      if (!pump(out_, out_buf_, deadline)) return std::nullopt;
    }
  }

  // Closes the input, reads everything and returns the exit status (-1: killed).
  int finish() {
    close_input();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out_ >= 0 && pump(out_, out_buf_, deadline)) {
    }
    while (pump(err_, err_buf_, deadline)) {
    }
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    return status_;
  }

  // Remaining screens after finish().
  std::vector<std::string> rest() {
    std::vector<std::string> screens;
    while (auto s = next_screen()) screens.push_back(*s);
    return screens;
  }
  const std::string& standard_error() const { return err_buf_; }
  const std::string& unread_output() const { return out_buf_; }

 private:
  static bool pump(int fd, std::string& buf, std::chrono::steady_clock::time_point deadline) {
    if (fd < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char tmp[4096];
    const ssize_t n = ::read(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string out_buf_;
  std::string err_buf_;
};

// Row `r` of a transcript screen ("" beyond its last row).
inline std::string row_of(const std::string& screen, int r) {
  std::size_t start = 0;
  for (int i = 0; i < r; ++i) {
    start = screen.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const std::size_t end = screen.find('\n', start);
  return screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace wos::test

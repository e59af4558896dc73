// The batch front end: keys from the bytes of standard input, the screen as a plain-text
// transcript at every key wait.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "console/frontend.h"
#include "console/keys.h"

namespace wos::console {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed, broken or full: the output is lost, the run goes on
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

class TranscriptDisplay : public Display {
 public:
  TranscriptDisplay(std::function<void(std::string_view)> out, int progress_fd)
      : out_(std::move(out)), progress_fd_(progress_fd) {}

  bool shows_progress() const override { return progress_fd_ >= 0; }

  // The line in place of the one before: carriage return, the line cut to the terminal's
  // width less one (so that it never wraps), erase to the end of the line.
  void show_progress(std::string_view line) override {
    int rows = 0;
    int cols = 0;
    terminal_size(progress_fd_, rows, cols);
    if (cols > 1) line = line.substr(0, static_cast<std::size_t>(cols - 1));
    std::string out = "\r";
    out += line;
    out += kEraseToEnd;
    write_all(progress_fd_, out);
  }

  void hide_progress() override { write_all(progress_fd_, std::string("\r") + kEraseToEnd); }

  void at_key_wait(const Screen& s) override {
    std::string text = screen_text(s);
    text += kTranscriptSeparator;
    if (out_) {
      out_(text);
    } else {
      write_all(1, text);
    }
  }

 private:
  static constexpr const char* kEraseToEnd = "\x1b[K";

  std::function<void(std::string_view)> out_;
  int progress_fd_;
};

class BatchKeys : public KeySource {
 public:
  explicit BatchKeys(int fd) : fd_(fd) {}

  int read_key() override {
    for (;;) {
      const int b = next_byte();
      if (b == kNoByte) return kEnter;  // end of input: every wait is answered as Enter
      if (b == kSignal) return kInterrupted;
      const bool after_cr = last_was_cr_;
      last_was_cr_ = (b == 13);
      if (b == 10 && after_cr) continue;  // CR LF is one Enter
      const int key = batch_key(static_cast<unsigned char>(b));
      if (key != kKeyIgnored) return key;
    }
  }

  bool ended() const override { return ended_; }

 private:
  static constexpr int kNoByte = -1;
  static constexpr int kSignal = -2;

  int next_byte() {
    if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_++]);
    if (ended_) return kNoByte;
    const ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0 && errno == EINTR) return kSignal;
    if (n <= 0) {
      ended_ = true;
      return kNoByte;
    }
    len_ = static_cast<std::size_t>(n);
    pos_ = 0;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  int fd_;
  char buf_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  bool last_was_cr_ = false;
};

}  // namespace

std::unique_ptr<Display> make_transcript_display(std::function<void(std::string_view)> out, int progress_fd) {
  return std::make_unique<TranscriptDisplay>(std::move(out), progress_fd);
}

std::unique_ptr<KeySource> make_batch_keys(int fd) { return std::make_unique<BatchKeys>(fd); }

}  // namespace wos::console

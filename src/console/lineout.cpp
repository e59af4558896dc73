// Line output to the screen, the alternate file and the printer file, and SET.
#include "console/lineout.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/state.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/number.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos::console {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr char kEndOfFile = 0x1A;
constexpr const char* kDefaultPrinter = "LPT1";
constexpr const char* kNewLine = "\r\n";

struct RedirectionFile {
  const char* extension;
  int subcode;
  int fd = -1;
  std::string name;    // the setting's value: the full name, or "" / "LPT1"
  std::string buffer;  // bytes of line output not yet written
  bool open() const { return fd >= 0; }
};

RedirectionFile g_alternate{".txt", kAlternateSubcode, -1, {}, {}};
RedirectionFile g_printer{".prn", kPrinterSubcode, -1, kDefaultPrinter, {}};
std::int64_t g_printer_row = 0;
std::int64_t g_printer_col = 0;
constexpr std::int64_t kPrinterMargin = 0;
constexpr int kSetInsertMode = 29;
constexpr double kMaxDecimals = 15;

// Create errors offer Retry and Default; write errors Quit and Default only (Default goes
// on without the bytes that could not be written).
Failure file_failure(const RedirectionFile& f, int generic, const std::string& name, int err) {
  Failure x;
  x.generic_code = generic;
  x.subsystem = "TERM";
  x.subcode = f.subcode;
  x.file_name = name;
  x.os_code = os_code_from_errno(err);
  x.can_retry = generic != kWriteError;
  x.can_default = true;
  return x;
}

// Writes the gathered bytes. A failed write raises "Write error" when `report` is set
// (Default drops the rest); otherwise the bytes are lost. The
// bytes are taken out of the buffer first: the dialog waits for a key, and every key
// wait flushes the files again.
void flush(RedirectionFile& f, bool report) {
  if (!f.open()) {
    f.buffer.clear();
    return;
  }
  std::string pending;
  pending.swap(f.buffer);
  std::size_t done = 0;
  while (done < pending.size()) {
    const ssize_t n = ::write(f.fd, pending.data() + done, pending.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : ENOSPC;
    if (!report) break;
    raise_failure(file_failure(f, kWriteError, f.name, err));
    break;
  }
  if (f.buffer.empty()) {  // keep the buffer's room for the next pieces
    pending.clear();
    f.buffer.swap(pending);
  }
}

void append(RedirectionFile& f, std::string_view bytes) {
  f.buffer.append(bytes);
  if (f.buffer.size() >= kFlushAt) flush(f, true);
}

bool is_default_printer(const std::string& name) {
  return name.size() == 4 && UPPER(name) == kDefaultPrinter;
}

void close_file(RedirectionFile& f, bool report) {
  if (!f.open()) return;
  if (&f == &g_alternate) f.buffer += kEndOfFile;
  flush(f, report);
  ::close(f.fd);
  f.fd = -1;
}

// A name without an extension gets the file's default one.
std::string complete_name(const RedirectionFile& f, std::string_view name) {
  const std::size_t last_separator = name.find_last_of("/\\");
  const std::size_t base = last_separator == std::string_view::npos ? 0 : last_separator + 1;
  std::string full(name);
  if (name.find('.', base) == std::string_view::npos) full += f.extension;
  return full;
}

// Creates the file anew (whatever stood under the name is erased, a link never followed);
// on a failure the handler may retry, otherwise the file stays closed and its name is
// cleared.
void create(RedirectionFile& f, const std::string& full) {
  for (;;) {
    const int fd = create_new_file(full);
    if (fd >= 0) {
      f.fd = fd;
      f.name = full;
      return;
    }
    const int err = errno;
    if (raise_failure(file_failure(f, kCreateError, full, err)).answer != Answer::kRetry) {
      f.name.clear();
      return;
    }
  }
}

// SET 19 / SET 24: close the current file, then create the named one (none for "").
Value set_file(RedirectionFile& f, const Value& v) {
  const Value previous = Text(f.name);
  const Text* name = std::get_if<Text>(&v);
  if (name == nullptr) return previous;
  close_file(f, true);
  if (name->empty()) {
    f.name = &f == &g_printer ? kDefaultPrinter : "";
    return previous;
  }
  const std::string full = complete_name(f, *name);
  if (&f == &g_printer && is_default_printer(full)) {
    f.name = full;
    return previous;
  }
  create(f, full);
  return previous;
}

Value set_switch(bool& setting, const Value& v) {
  const Value previous = setting;
  if (const auto on = switch_value(v)) setting = *on;
  return previous;
}

// One piece of line output to every destination that is switched on.
void write_piece(std::string_view bytes) {
  Settings& s = settings();
  if (s.console) {
    const bool bell = screen().console_write(bytes);
    refresh();
    if (bell && state().display) state().display->bell();
  }
  if (s.alternate && g_alternate.open()) append(g_alternate, bytes);
  if (s.printer) {
    if (!g_printer.open() && !g_printer.name.empty() && !is_default_printer(g_printer.name)) {
      create(g_printer, g_printer.name);
    }
    if (g_printer.open()) append(g_printer, bytes);
    g_printer_col += static_cast<std::int64_t>(bytes.size());
  }
}

}  // namespace

void flush_redirection_files() {
  flush(g_alternate, true);
  flush(g_printer, true);
}

void close_redirection_files(bool report) {
  close_file(g_alternate, report);
  g_alternate.name.clear();
  close_file(g_printer, report);
  g_printer.name = kDefaultPrinter;
}

}  // namespace wos::console

namespace wos {

using namespace console;

void QOUT() {
  write_piece(kNewLine);
  if (settings().printer) {
    ++g_printer_row;
    g_printer_col = kPrinterMargin;  // a margin of 0 writes no blanks
  }
}

void QOUT(std::string_view text) {
  QOUT();
  QQOUT(text);
}

void QQOUT() {}

void QQOUT(std::string_view text) { write_piece(text); }

Value SET(int number, const Value& value) {
  Settings& s = settings();
  switch (number) {
    case kSetDecimals: {
      const Value previous = Number::integer(decimals_setting());
      if (const Number* n = std::get_if<Number>(&value)) {
        const double wanted = n->value();
        const int d = wanted >= 0 && wanted <= kMaxDecimals ? static_cast<int>(wanted) : 0;
        set_decimals_setting(d);
        s.decimals = d;
      }
      return previous;
    }
    case kSetExclusive:
      return set_switch(s.exclusive, value);
    case kSetUnique:
      return set_switch(s.unique, value);
    case kSetConsole:
      return set_switch(s.console, value);
    case kSetAlternate:
      flush_redirection_files();
      return set_switch(s.alternate, value);
    case kSetPrinter:
      flush_redirection_files();
      return set_switch(s.printer, value);
    case kSetAlternateFile:
      return set_file(g_alternate, value);
    case kSetPrinterFile:
      return set_file(g_printer, value);
    case kSetInsertMode:
      return set_switch(s.insert_mode, value);
    default:
      return Nil{};
  }
}

}  // namespace wos

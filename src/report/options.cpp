// What the report command is asked (its arguments, the thesaurus file) and the line it
// answers with when the report is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr std::string_view kThesaurusOption = "--thesaurus";
constexpr std::string_view kMinPapersOption = "--min-papers";
constexpr std::string_view kPeriodsOption = "--periods";

// What a file that is not a regular file is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string size_limit_text() { return thousands(countries::kMaxThesaurusBytes >> 20) + " MiB"; }

// The whole file, or a ReportError naming it. Only a regular file of at most
// kMaxThesaurusBytes is read: a pipe or a device could block or never end. Opening does
// not wait for a named pipe's writer.
std::string read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw ReportError{path, std::string("cannot be read: ") + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw ReportError{path, std::string("cannot be read: ") + std::strerror(err)};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ReportError{path, std::string("is ") + kind_of(st.st_mode) + ", not a thesaurus file"};
  }
  const auto too_large = [&] {
    ::close(fd);
    return ReportError{path, "is larger than a thesaurus file may be (" + size_limit_text() + ")"};
  };
  if (static_cast<std::uint64_t>(st.st_size) > countries::kMaxThesaurusBytes) throw too_large();
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw ReportError{path, std::string("cannot be read: ") + std::strerror(err)};
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > countries::kMaxThesaurusBytes) throw too_large();  // it grew meanwhile
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& options) {
  bool thesaurus_given = false, periods_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option's value: "--name VALUE" or "--name=VALUE".
    std::string value;
    const auto takes = [&](std::string_view name) {
      if (a == name && i + 1 < args.size()) {
        value = args[++i];
        return true;
      }
      if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
      }
      return a == name;  // the value is missing: empty
    };
    if (takes(kThesaurusOption)) {
      if (thesaurus_given) return "option --thesaurus given twice";
      if (value.empty()) return "option --thesaurus needs a file";
      thesaurus_given = true;
      options.thesaurus_file = value;
    } else if (takes(kMinPapersOption)) {
      if (options.min_papers.has_value()) return "option --min-papers given twice";
      std::int64_t n = 0;
      const char* end = value.data() + value.size();
      const auto parsed = std::from_chars(value.data(), end, n);
      if (value.empty() || parsed.ec != std::errc{} || parsed.ptr != end || n < 0)
        return "option --min-papers needs a whole number, not '" + value + "'";
      options.min_papers = n;
    } else if (takes(kPeriodsOption)) {
      if (periods_given) return "option --periods given twice";
      periods_given = true;
      if (auto error = parse_periods(value, options.periods)) return error;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  return std::nullopt;
}

void read_thesaurus(Options& options) {
  if (options.thesaurus_file.empty()) return;
  const std::string text = read_whole_file(options.thesaurus_file);
  if (const auto error = countries::parse_thesaurus(text, options.thesaurus))
    throw ReportError{
        options.thesaurus_file + (error->line == 0 ? "" : " line " + std::to_string(error->line)),
        error->reason};
}

std::string success_line(const Collaboration& run) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return thousands(static_cast<std::int64_t>(n)) + " " + (n == 1 ? one : many);
  };
  return "report/: " + counted(run.countries.size(), "country", "countries") + ", " +
         counted(run.links.size(), "link", "links") + "; open report/index.html\n";
}

}  // namespace wos::report

// What the report command is asked (its arguments, the thesaurus file) and the line it
// answers with when the report is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr std::string_view kThesaurusOption = "--thesaurus";

// The whole file, or a ReportError naming it.
std::string read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ReportError{path, std::string("cannot be read: ") + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw ReportError{path, "is a folder, not a thesaurus file"};
  }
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
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& options) {
  bool given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string file;
    if (a == kThesaurusOption) {
      if (i + 1 == args.size()) return "option --thesaurus needs a file";
      file = args[++i];
    } else if (a.starts_with(std::string(kThesaurusOption) + "=")) {
      file = a.substr(kThesaurusOption.size() + 1);
    } else {
      return "unexpected argument '" + a + "'";
    }
    if (given) return "option --thesaurus given twice";
    if (file.empty()) return "option --thesaurus needs a file";
    given = true;
    options.thesaurus_file = file;
  }
  return std::nullopt;
}

void read_thesaurus(Options& options) {
  if (options.thesaurus_file.empty()) return;
  const std::string text = read_whole_file(options.thesaurus_file);
  if (const auto error = countries::parse_thesaurus(text, options.thesaurus))
    throw ReportError{options.thesaurus_file + " line " + std::to_string(error->line), error->reason};
}

std::string with_thousands(std::int64_t n) {
  std::string digits =
      std::to_string(n < 0 ? -static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return (n < 0 ? "-" : "") + out;
}

std::string success_line(const Collaboration& run) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return with_thousands(static_cast<std::int64_t>(n)) + " " + (n == 1 ? one : many);
  };
  return "report/: " + counted(run.countries.size(), "country", "countries") + ", " +
         counted(run.links.size(), "link", "links") + "; open report/index.html\n";
}

}  // namespace wos::report

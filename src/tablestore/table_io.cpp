/*
 * Positioned reads and writes are repeated until the whole count is moved; the offset comes from
 * the caller, so the descriptor's own file position is neither used nor changed.
 */
#include "tablestore/table_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tablestore/dbf.h"

namespace wos::table_io {

ssize_t read_at(int fd, char* dst, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: 300 bytes asked for where 200 remain return 200.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

void write_at(int fd, const std::string& name, const char* src, std::size_t n, std::uint64_t offset,
              bool* failed) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd, src + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since done would not grow and the loop would never end.
    if (put <= 0) {
      if (failed) *failed = true;
      dbf::raise_wants_retry(dbf::kWriteFailure, name, {}, put < 0 ? dbf::os_code_of(errno) : 0);
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

std::uint64_t file_size(int fd) {
  struct stat st {};
  // A failed fstat gives 0, the same answer as an empty file.
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace wos::table_io

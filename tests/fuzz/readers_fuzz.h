// What the fuzz targets of the export readers share: the bytes are fed to a reader in
// pieces whose size the first byte chooses, and every record it hands on is written as a
// "Plain text" record and reduced to its keys, as the merge does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "downloads/readers.h"
#include "downloads/record.h"

namespace wos::fuzz {

inline void feed_reader(std::unique_ptr<downloads::RecordReader> (*make)(downloads::RecordReader::Sink),
                        const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t piece = 1 + data[0] % 64 * (data[0] >= 128 ? 97 : 1);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t written = 0;
  std::unique_ptr<downloads::RecordReader> reader = make([&](const downloads::Record& record) {
    written += downloads::plain_text_record(record, "\n").size();
    written += downloads::doi_key(record.first("DI")).size() +
               downloads::title_key(record.first("TI")).size() +
               downloads::surname_key(record.first("AU")).size();
  });
  while (!bytes.empty()) {
    reader->feed(bytes.substr(0, piece));
    bytes.remove_prefix(std::min(piece, bytes.size()));
  }
  reader->finish();
  if (reader->failed() && reader->error().empty()) __builtin_trap();
}

}  // namespace wos::fuzz

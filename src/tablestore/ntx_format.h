// The NTX index file layout: every offset and size of the header page and of a key page,
// in one place. All integers are little-endian and unsigned; page references are file
// offsets (multiples of 1024), 0 meaning none.
//
// Header page (offset 0, 1024 bytes):
//   0  u16 signature 0x0006        2  u16 version (1 after a build, +1 per header rewrite)
//   4  u32 root page               8  u32 first free page (0: none)
//   12 u16 item size (K + 8)      14  u16 key size K          16 u16 key decimals (0)
//   18 u16 maximum keys per page M                            20 u16 half page (M div 2)
//   22 256 bytes key expression, padded with 0x00
//   278 unique flag, 279 reserved, 280 descending flag, 281 reserved
//   282 256 bytes condition expression, 538 12 bytes tag name, 550 custom flag (all 0)
//
// Key page (1024 bytes):
//   0 u16 count n (0..M)
//   2 u16 slot table[M + 1]: offset within the page of the item slot holding position i
//   2M + 4: M + 1 item slots of K + 8 bytes: u32 child page, u32 record number, K key bytes
// Position n uses only its child field (the page of the keys after the last key). A page
// on the free list has its next free page in the child field of position 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wos::ntx {

constexpr std::size_t kPageSize = 1024;
constexpr std::uint16_t kSignature = 0x0006;
constexpr int kMaxKeySize = 256;

// Header page.
constexpr std::size_t kHdrSignature = 0;
constexpr std::size_t kHdrVersion = 2;
constexpr std::size_t kHdrRoot = 4;
constexpr std::size_t kHdrFreeList = 8;
constexpr std::size_t kHdrItemSize = 12;
constexpr std::size_t kHdrKeySize = 14;
constexpr std::size_t kHdrKeyDecimals = 16;
constexpr std::size_t kHdrMaxKeys = 18;
constexpr std::size_t kHdrHalfPage = 20;
constexpr std::size_t kHdrKeyExpression = 22;
constexpr std::size_t kKeyExpressionSize = 256;
constexpr std::size_t kHdrUnique = 278;
constexpr std::size_t kHdrDescending = 280;
// Signature words refused on open: any of these bits, or 0x0006 not both set (except 3).
constexpr std::uint16_t kSignatureRefusedBits = 0x7800;
constexpr std::uint16_t kSignatureRequiredBits = 0x0006;
constexpr std::uint16_t kSignatureAlternative = 3;

// Key page.
constexpr std::size_t kPageCount = 0;
constexpr std::size_t kPageSlotTable = 2;
constexpr std::size_t kItemChild = 0;
constexpr std::size_t kItemRecno = 4;
constexpr std::size_t kItemKey = 8;
constexpr std::size_t kItemOverhead = 8;

// d = 1022 div (K + 10); M = d - 1, one less again when that is odd and above 2.
constexpr int max_keys_per_page(int key_size) {
  const int d = 1022 / (key_size + 10);
  int m = d - 1;
  if (m % 2 == 1 && m > 2) --m;
  return m;
}
constexpr std::size_t first_slot_offset(int max_keys) { return 2 * static_cast<std::size_t>(max_keys) + 4; }
constexpr std::size_t item_size(int key_size) { return static_cast<std::size_t>(key_size) + kItemOverhead; }
// Whether a page with these sizes fits in 1024 bytes.
constexpr bool layout_fits(int key_size, int max_keys) {
  return key_size >= 1 && max_keys >= 2 &&
         first_slot_offset(max_keys) + (static_cast<std::size_t>(max_keys) + 1) * item_size(key_size) <=
             kPageSize;
}

inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
inline void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

}  // namespace wos::ntx

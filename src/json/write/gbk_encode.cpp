#include "json/write/gbk_encode.h"

#include <memory>
#include <string_view>

#include "platform/gbk_decode.h"

namespace jdsales {

namespace {

struct EncodeTable {
  std::uint16_t bytes[0x10000] = {};
};

std::unique_ptr<const EncodeTable> BuildTable() {
  auto table = std::make_unique<EncodeTable>();
  for (unsigned c = 0; c < 0x80; ++c) table->bytes[c] = static_cast<std::uint16_t>(c);
  char16_t units[2];
  // Single bytes above ASCII first (0x80 is the euro sign), then pairs; the
  // first byte sequence found for a unit is the one it encodes to.
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    if (DecodeGbk(std::string_view(&byte, 1), units) == 1 && units[0] >= 0x80 && units[0] != u'?' &&
        table->bytes[units[0]] == 0) {
      table->bytes[units[0]] = static_cast<std::uint16_t>(b);
    }
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (DecodeGbk(std::string_view(pair, 2), units) != 1) continue;
      const char16_t unit = units[0];
      if (unit < 0x80 || table->bytes[unit] != 0) continue;
      table->bytes[unit] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  }
  return table;
}

}  // namespace

const std::uint16_t* GbkEncodeTable() {
  // Made once, on first use, and never changed afterwards.
  static const std::unique_ptr<const EncodeTable> table = BuildTable();
  return table->bytes;
}

}  // namespace jdsales

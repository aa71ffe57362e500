// Fast UTF-16 to GBK (code page 936) encoding of single units, for writing
// JSON text straight into GBK.
#pragma once

#include <cstdint>

namespace jdsales {

// The GBK bytes of one UTF-16 unit: a value below 0x100 is one byte, any
// other is a lead byte (high) and a trail byte (low); 0 when GBK has no
// character for the unit (lone surrogates included). ASCII maps to itself.
// The table behind it is the inverse of the GBK decoder's, made once.
std::uint16_t GbkBytesOf(char16_t unit);

// The whole table, indexed by unit, for loops over many units.
const std::uint16_t* GbkEncodeTable();

}  // namespace jdsales

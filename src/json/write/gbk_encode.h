// Fast UTF-16 to GBK (code page 936) encoding of single units, for writing
// JSON text straight into GBK.
#pragma once

#include <cstdint>

namespace jdsales {

// The GBK bytes of every UTF-16 unit, indexed by unit: a value below 0x100
// is one byte, any other is a lead byte (high) and a trail byte (low); 0 when
// GBK has no character for the unit (lone surrogates included). ASCII maps to
// itself. The table is the inverse of the GBK decoder's, made once.
const std::uint16_t* GbkEncodeTable();

}  // namespace jdsales

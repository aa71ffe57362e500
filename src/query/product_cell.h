// Reading a pasted line the way a seller means it: rows copied from a
// spreadsheet or a chat ("SKU⇥name", "name,SKU", "SKU：123", a trailing
// full-width space) name one product somewhere in them. The window's batch and
// single query and jdsales-cli all read their input through here. Texts are
// GBK.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// The first cell of `line` that names a product, as ExtractSku takes it:
// cells are split at TABs, commas and full-width commas; each is trimmed of
// ASCII and full-width spaces, and a leading "SKU:" or "SKU：" label (any
// case) is dropped. A cell names a product when ExtractSku finds an all-digit
// SKU in it. Empty when no cell does.
Text ProductCell(std::string_view line, std::string_view productPageHost);

// The SKU `line` names (ExtractSku of its product cell); empty when none.
Text SkuOfLine(std::string_view line, std::string_view productPageHost);

// True when `line` holds nothing but ASCII and full-width spaces and tabs.
bool IsBlankLine(std::string_view line);

}  // namespace jdsales

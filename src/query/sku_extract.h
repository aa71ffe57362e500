// Turning what the user typed for one product (a product-page link or a bare
// SKU) into the SKU text of the estimate request. All texts are GBK.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// True when `text` has at least one byte and every byte is an ASCII digit.
bool IsAllDigits(std::string_view text);

// What lies between the first `leftMarker` and the first `rightMarker` after
// it; empty when either is missing. Searches are byte-exact and never match at
// the second byte of a GBK character. "#引号" in a marker stands for '"'.
Text TextBetween(std::string_view text, std::string_view leftMarker, std::string_view rightMarker);

// The SKU of `input`: the input itself when it is all digits, otherwise what
// lies between "<productPageHost>/" and ".html" (not validated further), or
// the empty text. The input is neither trimmed nor case-folded.
Text ExtractSku(std::string_view input, std::string_view productPageHost);

}  // namespace jdsales

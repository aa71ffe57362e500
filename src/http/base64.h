#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks).
Text Base64Encode(std::string_view bytes);

}  // namespace jdsales

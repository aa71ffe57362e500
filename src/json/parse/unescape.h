// Backslash escapes of JSON strings and member names, rewritten in place.
#pragma once

#include <cstddef>

namespace jdsales {

// Rewrites the `length` UTF-16 units at `text` in place and returns the new
// length; text[newLength] becomes a terminator when the text shrank.
//   \"  \\  \/  -> the character      \b \t \r \f -> 8, 9, 13, 12
//   \n -> CR LF, or LF alone when the backslash is the first character or
//         follows a CR
//   \uXXXX -> one UTF-16 unit when `decodeEscapes` is set and four characters
//         follow (high byte from the first two, low byte from the last two,
//         each pair read as hexadecimal digits up to the first other one)
//   anything else, and \u without `decodeEscapes`, stays as it is.
// After an escape at position k the next backslash is looked for from k + 1.
std::size_t UnescapeText(char16_t* text, std::size_t length, bool decodeEscapes);

}  // namespace jdsales

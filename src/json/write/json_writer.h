// Writing a JSON tree out as text.
//
// What is written reads back, through the document's own parser, as the same
// tree: numbers are written from their text form (so they come back exactly,
// as the same type; a real whose text is a whole number, as one set from the
// value 5.0 has, gets ".0"),
// strings and names are quoted with '"' and escaped so that the parser's
// unescaping gives back the same units. With `escape` off, only '"', '\' and
// the zero unit are escaped in strings; every other character is written as
// it is (control characters included, which the parser takes raw). With
// `escape` on, the text is plain ASCII: control characters are written as
// \b \t \f \r \n (a line feed after a carriage return) or \u00XX, and every
// unit from 0x7F up as \uXXXX, so it reads back with escape decoding on.
// A "'" in a member name is always written as \u0027: the parser takes a quote
// inside a name as its end.
//
// Limits, as the parser sets them: a tree with an empty member name is
// written as it is but does not read back (the parser rejects empty names);
// a number whose text form has white space or control characters before or
// inside the token (which lenient reading of malformed input such as
// "[1 000.]" or "[\x01-5]" leaves) is written from its value, as its text
// would not read back as one token of the same value and type; a real that
// is not finite and has no number text is written as null; a raw node's
// content is written as it stands.
#pragma once

#include <cstddef>
#include <string>

namespace jdsales {

class JsonNode;

struct JsonWriteOptions {
  // Each member of an object on a line of its own, indented with one tab per
  // level of nesting; arrays stay on one line.
  bool lineBreaks = false;
  // ASCII only: control characters and non-ASCII units as escapes.
  bool escape = false;
  // The first size of the working buffer, in characters; it grows as needed.
  std::size_t firstBufferSize = 1024;
};

// The JSON text of `node` and everything below it; empty for no node.
std::u16string WriteJson(const JsonNode* node, const JsonWriteOptions& options = {});
// The same as GBK text. Without `escape`, characters that GBK cannot hold
// become '?'.
std::string WriteJsonGbk(const JsonNode* node, const JsonWriteOptions& options = {});

}  // namespace jdsales

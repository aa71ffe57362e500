// Reading a node as a text, a bool, a real or a 32-bit integer, the way the
// document's typed readers give values of any type.
#pragma once

#include <cstdint>
#include <string>

#include "json/tree/scalar_view.h"

namespace jdsales {

class JsonNode;

// The text form of a null, bool or number, the text of a string; empty for
// none, containers and raw nodes.
std::u16string ReadText(const JsonNode* node);

// True for an integer or bool whose low 32 bits are not zero and for a real
// whose magnitude exceeds 0.0000001; false for everything else.
bool ReadBool(const JsonNode* node);
bool ReadBool(const ScalarView& value);

// Integers and bools converted, a string read as a decimal number from its
// GBK form (its longest leading number, 0 when none); 0 for everything else.
double ReadReal(const JsonNode* node);
double ReadReal(const ScalarView& value);

// A real truncated toward zero (INT32_MIN when outside the 32-bit range or
// not a number), an integer's or bool's low 32 bits, a string's leading
// decimal number in wrapping 32-bit arithmetic; 0 for everything else.
std::int32_t ReadInt32(const JsonNode* node);
std::int32_t ReadInt32(const ScalarView& value);

}  // namespace jdsales

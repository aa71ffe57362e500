// Header text: "Name: value" lines separated by CR LF, as WebRequest takes it.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// The first character upper-cased when it is an ASCII letter a-z.
Text CapitaliseFirst(std::string_view text);

// The part of a header line before / after its first ':', trimmed; empty when
// the line has no ':'. Further colons stay in the value.
Text HeaderLineName(std::string_view line);
Text HeaderLineValue(std::string_view line);

// Drops lines without ':' and capitalises each name's first character and
// every character after a '-' (user-agent -> User-Agent); everything else,
// the rest of the line from the ':' on included, is kept. Lines are joined
// by CR LF with nothing after the last.
Text NormaliseHeaderText(std::string_view text);

// Appends, each after a CR LF, the default lines whose names the text lacks
// (searched anywhere, letter case ignored, each check seeing the lines added
// before it): Accept, Referer (the url), Accept-Language, User-Agent and, for
// POST only, Content-Type.
Text AddDefaultHeaders(std::string_view headerText, std::string_view url, bool isPost);

}  // namespace jdsales

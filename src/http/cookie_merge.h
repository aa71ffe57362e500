// Folding the cookies a reply set into the cookie text sent with the request.
// A cookie text is "name=value" pairs joined by "; ".
#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// Received pairs first, in the reply's order, then the old pairs whose names
// the reply did not set, in their old order. Pairs ending in "=deleted" are
// dropped (old and received), of several old pairs with one name only the
// first counts, and byte-equal pairs appear once. The result is also stored
// in `cookies`.
Text MergeCookies(Text& cookies, std::string_view received);

// The part of a pair before its first '=', trimmed (the whole pair, trimmed,
// when it has no '=').
Text CookieName(std::string_view pair);

// True when some pair of the list has that CookieName (case-sensitive).
bool HasCookieName(const TextList& pairs, std::string_view name);

// 1-based position of the first item byte-equal to `text`, or -1.
int IndexOfText(const TextList& items, std::string_view text);

// The text split at `separator` with only the first of byte-equal items kept,
// rejoined with the separator between items.
Text RemoveDuplicateItems(std::string_view text, std::string_view separator);

}  // namespace jdsales

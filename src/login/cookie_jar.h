// Seeds the browser's cookie jar (Netscape cookies.txt layout) from a saved
// cookie text, so that a login that is still valid is reused at start.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"

namespace jdsales {

// How long a seeded cookie lives: the browser only keeps cookies with an
// expiry, and the saved login is reused for at most this long.
inline constexpr std::int64_t kSeededCookieLifetimeSeconds = 7200;

// The jar text for `cookieText` ("name=value; name=value"): one line per pair,
// domain TAB TRUE TAB / TAB FALSE TAB expiry TAB name TAB value CR LF.
// Spaces (ASCII and A1A1) are removed from names. Pairs without a value, and
// pairs whose name or value holds a TAB, CR or LF (which would break the line
// layout), are skipped.
Text MakeCookieJarText(const Text& cookieDomain, const Text& cookieText, std::int64_t expiryUnixSeconds);

// The jar's file name inside the browser's cookie folder.
inline constexpr const char* kCookieJarFileName = "cookies.dat";

// Rewrites <cookieFolder>cookies.dat (privately, atomically) with the pairs of
// `cookieText`, each expiring two hours from now. `cookieFolder` ends in "/".
// A failed write leaves the old file; false then.
bool WriteCookieJar(const Text& cookieDomain, const Text& cookieText, const std::string& cookieFolder);

}  // namespace jdsales

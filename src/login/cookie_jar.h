// Seeds the browser's cookie jar (Netscape cookies.txt layout) from the saved
// login, so that a login that is still valid is reused at start, with each
// cookie's own attributes as the browser reported them at the capture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_folder.h"
#include "platform/text.h"

namespace jdsales {

// How long a seeded cookie without an expiry of its own lives: the browser
// only reads cookies with an expiry from the jar, and a saved login of that
// kind is reused for at most this long.
inline constexpr std::int64_t kSeededCookieLifetimeSeconds = 7200;

// One cookie with the attributes that decide where the browser sends it.
struct CookieRecord {
  Text name;
  Text value;
  // ".example.test" for a cookie of the domain and its subdomains, a host
  // name without the leading dot for a host-only cookie.
  Text domain;
  Text path = "/";
  bool secure = true;
  bool httpOnly = false;
  std::int64_t expires = 0;  // Unix seconds; 0 for a cookie that ends with the session
  bool operator==(const CookieRecord&) const = default;
};

// True when a cookie of `domain` belongs to the store: `cookieDomain`
// (".example.test") itself, the bare domain or any host under it.
bool IsInCookieDomain(std::string_view domain, std::string_view cookieDomain);

// The attributes file (kCookieAttributesFileName), kept beside the saved cookie text: one line per cookie
// in the order of that text, "name TAB domain TAB path TAB secure TAB httponly
// TAB expiry" ("1"/"0" flags) and LF. Values are not in it.
Text MakeCookieAttributesText(const std::vector<CookieRecord>& cookies);
// The records of an attributes text (values empty); lines that do not have
// that layout are skipped.
std::vector<CookieRecord> ParseCookieAttributesText(std::string_view text);

// The jar text for `cookieText` ("name=value; name=value"): one line per
// pair, "[#HttpOnly_]domain TAB subdomains TAB path TAB secure TAB expiry TAB
// name TAB value CR LF". A pair takes the attributes recorded under its name
// (in order when a name comes twice), if they are of `cookieDomain`;
// otherwise it is written for the whole `cookieDomain`, path "/", Secure (the
// store is HTTPS only). A cookie without an expiry of its own gets `now` plus
// two hours; one whose recorded expiry has passed is left out.
// A pair is split at its first "="; spaces (ASCII and A1A1) are removed from
// names. Pairs without a value, and pairs whose name or value holds a TAB, CR
// or LF (which would break the line layout), are skipped.
Text MakeCookieJarText(const Text& cookieDomain, const Text& cookieText, const std::vector<CookieRecord>& attributes,
                       std::int64_t nowUnixSeconds);

// Rewrites <cookieFolder>kCookieJarFileName (privately, atomically) from
// `cookieText` and the recorded attributes. `cookieFolder` ends in "/".
// A failed write leaves the old file; false then.
bool WriteCookieJar(const Text& cookieDomain, const Text& cookieText, const std::string& cookieFolder,
                    const std::vector<CookieRecord>& attributes = {});

}  // namespace jdsales

/*
 * Converts "name=value;..." text into tab-separated cookie jar lines and hands them to an atomic
 * file write. Domain, path, flags and expiry come from attribute records matched by name; a cookie
 * without a usable record keeps the caller's domain and the CookieRecord defaults. The records
 * have a six-field text form of their own, which carries no cookie values.
 */
#include "login/cookie_jar.h"

#include <string>

#include "login/secret.h"
#include "login/timestamp.h"
#include "platform/files.h"

namespace jdsales {
namespace {

// Tabs separate the columns and line ends separate the cookies, so a field holding either would
// shift columns or start another line.
bool BreaksJarLine(std::string_view field) { return field.find_first_of("\t\r\n") != std::string_view::npos; }

Text WithoutSpaces(const Text& name) { return ReplaceAll(ReplaceAll(name, " ", ""), "\xA1\xA1", ""); }

bool UsableAttributes(const CookieRecord& record, const Text& cookieDomain) {
  return IsInCookieDomain(record.domain, cookieDomain) && !record.path.empty() && record.path[0] == '/' &&
         !BreaksJarLine(record.path) && !BreaksJarLine(record.domain);
}

void AppendJarLine(Text& jar, const CookieRecord& c) {
  if (c.httpOnly) jar += "#HttpOnly_";
  jar += c.domain;
  // The second column says whether subdomains match too, which follows from the leading dot.
  jar += c.domain.starts_with('.') ? "\tTRUE\t" : "\tFALSE\t";
  jar += c.path;
  jar += c.secure ? "\tTRUE\t" : "\tFALSE\t";
  jar += std::to_string(c.expires);
  jar += '\t';
  jar += c.name;
  jar += '\t';
  jar += c.value;
  jar += "\r\n";
}

}  // namespace

bool IsInCookieDomain(std::string_view domain, std::string_view cookieDomain) {
  std::string_view bare = cookieDomain;
  if (bare.starts_with('.')) bare.remove_prefix(1);
  if (bare.empty() || domain.empty()) return false;
  if (domain.starts_with('.')) domain.remove_prefix(1);
  if (domain.size() == bare.size()) return EqualsIgnoreCase(domain, bare);
  // The character before the suffix must be a dot: for "example.com", "shop.example.com" has one
  // at index 4 and passes, while "badexample.com" has 'd' at index 2 and fails.
  return domain.size() > bare.size() && domain[domain.size() - bare.size() - 1] == '.' &&
         EqualsIgnoreCase(domain.substr(domain.size() - bare.size()), bare);
}

Text MakeCookieAttributesText(const std::vector<CookieRecord>& cookies) {
  Text text;
  for (const CookieRecord& c : cookies) {
    text += c.name + '\t' + c.domain + '\t' + c.path + '\t' + (c.secure ? "1" : "0") + '\t' + (c.httpOnly ? "1" : "0") +
            '\t' + std::to_string(c.expires) + '\n';
  }
  return text;
}

std::vector<CookieRecord> ParseCookieAttributesText(std::string_view text) {
  std::vector<CookieRecord> records;
  for (const Text& line : SplitText(text, "\n")) {
    TextList f = SplitText(line, "\t");
    if (f.size() != 6) continue;
    if ((f[3] != "0" && f[3] != "1") || (f[4] != "0" && f[4] != "1")) continue;
    // Eighteen digits always fit in 64 bits, so std::stoll below cannot throw on overflow.
    if (f[5].empty() || f[5].size() > 18 || f[5].find_first_not_of("0123456789") != Text::npos) continue;
    CookieRecord r;
    r.name = f[0];
    r.domain = f[1];
    r.path = f[2];
    r.secure = f[3] == "1";
    r.httpOnly = f[4] == "1";
    r.expires = std::stoll(f[5]);
    records.push_back(std::move(r));
  }
  return records;
}

Text MakeCookieJarText(const Text& cookieDomain, const Text& cookieText, const std::vector<CookieRecord>& attributes,
                       std::int64_t nowUnixSeconds) {
  // Each record serves one cookie at most, so cookies repeating a name take the records of that
  // name in order.
  std::vector<bool> used(attributes.size(), false);
  Text jar;
  for (const Text& pair : SplitText(cookieText, ";")) {
    const std::size_t equals = FindText(pair, "=");
    if (equals == npos) continue;
    CookieRecord cookie;
    cookie.name = WithoutSpaces(pair.substr(0, equals));
    cookie.value = pair.substr(equals + 1);
    if (cookie.value.empty() || BreaksJarLine(cookie.name) || BreaksJarLine(cookie.value)) {
      WipeSecret(cookie.value);
      continue;
    }
    cookie.domain = cookieDomain;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (used[i] || attributes[i].name != cookie.name) continue;
      // Marked before the usability check: an unusable record is still spent, and its cookie falls
      // back to the defaults.
      used[i] = true;
      if (UsableAttributes(attributes[i], cookieDomain)) {
        cookie.domain = attributes[i].domain;
        cookie.path = attributes[i].path;
        cookie.secure = attributes[i].secure;
        cookie.httpOnly = attributes[i].httpOnly;
        cookie.expires = attributes[i].expires;
      }
      break;
    }
    // A zero expiry would fail the next test and drop the cookie, so it gets a lifetime counted
    // from now. Cookies already expired get no line.
    if (cookie.expires == 0) cookie.expires = nowUnixSeconds + kSeededCookieLifetimeSeconds;
    if (cookie.expires > nowUnixSeconds) AppendJarLine(jar, cookie);
    WipeSecret(cookie.value);
  }
  return jar;
}

bool WriteCookieJar(const Text& cookieDomain, const Text& cookieText, const std::string& cookieFolder,
                    const std::vector<CookieRecord>& attributes) {
  Text jar = MakeCookieJarText(cookieDomain, cookieText, attributes, UnixSeconds(std::chrono::system_clock::now()));
  // The folder and file name are joined as they are; no separator is added here.
  const bool written = WriteFileAtomically(cookieFolder + kCookieJarFileName, jar);
  WipeSecret(jar);
  return written;
}

}  // namespace jdsales

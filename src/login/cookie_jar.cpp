#include "login/cookie_jar.h"

#include <string>

#include "login/timestamp.h"
#include "platform/files.h"

namespace jdsales {
namespace {

bool BreaksJarLine(const Text& field) { return field.find_first_of("\t\r\n") != Text::npos; }

Text WithoutSpaces(const Text& name) { return ReplaceAll(ReplaceAll(name, " ", ""), "\xA1\xA1", ""); }

}  // namespace

Text MakeCookieJarText(const Text& cookieDomain, const Text& cookieText, std::int64_t expiryUnixSeconds) {
  const Text expiry = std::to_string(expiryUnixSeconds);
  Text jar;
  for (const Text& pair : SplitText(cookieText, ";")) {
    TextList fields = SplitText(pair, "=");
    if (fields.size() < 2) continue;
    Text name = WithoutSpaces(fields[0]);
    const Text& value = fields[1];
    if (BreaksJarLine(name) || BreaksJarLine(value)) continue;
    jar += cookieDomain;
    jar += "\tTRUE\t/\tFALSE\t";
    jar += expiry;
    jar += '\t';
    jar += name;
    jar += '\t';
    jar += value;
    jar += "\r\n";
  }
  return jar;
}

bool WriteCookieJar(const Text& cookieDomain, const Text& cookieText, const std::string& cookieFolder) {
  const std::int64_t expiry = UnixSeconds(std::chrono::system_clock::now()) + kSeededCookieLifetimeSeconds;
  return WriteFileAtomically(cookieFolder + kCookieJarFileName, MakeCookieJarText(cookieDomain, cookieText, expiry));
}

}  // namespace jdsales

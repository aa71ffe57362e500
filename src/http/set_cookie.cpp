#include "http/set_cookie.h"

namespace jdsales {
namespace {

constexpr std::string_view kSetCookie = "Set-Cookie:";

// The text between the first "Set-Cookie:" and the next ';' after it; empty
// when either is missing.
Text PairBeforeAttributes(std::string_view line) {
  std::size_t start = FindText(line, kSetCookie);
  if (start == npos) return {};
  start += kSetCookie.size();
  std::size_t end = FindText(line, ";", start);
  if (end == npos) return {};
  return Text(line.substr(start, end - start));
}

}  // namespace

Text CollectSetCookies(std::string_view responseHeaders) {
  Text received;
  for (const Text& line : SplitText(responseHeaders, "\r\n")) {
    if (TextBefore(line, ": ") != "Set-Cookie") continue;
    Text pair = ContainsText(line, ";") ? PairBeforeAttributes(line) : ReplaceAllIgnoreCase(line, kSetCookie, "");
    received += Trim(pair);
    received += "; ";
  }
  if (received.ends_with("; ")) received.resize(received.size() - 2);
  return received;
}

}  // namespace jdsales

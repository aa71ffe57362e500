// The cookie and header text: the input, cut at its first two zero bytes,
// is the old cookie text, the received cookie text and a header block. The
// merge must agree with the first quadratic one; the header helpers must
// only not crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/cookie_merge.h"
#include "http/cookie_merge_reference.h"
#include "http/header_list.h"
#include "http/header_text.h"
#include "http/set_cookie.h"

namespace {

// The text up to the next zero byte (all of it when there is none); `rest`
// keeps what follows.
std::string_view TakePart(std::string_view& rest) {
  const std::size_t zero = rest.find('\0');
  const std::string_view part = rest.substr(0, zero);
  rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view old = TakePart(rest);
  const std::string_view received = TakePart(rest);
  const std::string_view headers = rest;

  jdsales::Text cookies(old);
  const jdsales::Text merged = jdsales::MergeCookies(cookies, received);
  if (merged != jdsales::test::QuadraticMergeCookies(old, received) || cookies != merged) std::abort();

  jdsales::CollectSetCookies(headers);
  jdsales::NormaliseHeaderText(headers);
  jdsales::AddDefaultHeaders(headers, old, !received.empty());
  jdsales::HeaderLineName(headers);
  jdsales::HeaderLineValue(headers);

  jdsales::HeaderList list;
  list.AddQuery(received, size % 2 == 0);
  list.AddHeader(old, headers);
  list.SetValue(old, received);
  list.ToQueryText(true);
  list.ToHeaderText(true);
  list.ToJsonText();
  list.Remove(old);
  return 0;
}

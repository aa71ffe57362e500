// The reply decoding: a body with its content codings undone, then its
// charset converted into GBK, as the estimate request does with a reply.
// The first input byte picks the Content-Encoding value, the second the
// source charset, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "query/charset_convert.h"
#include "query/reply_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kCodings[] = {"",         "gzip",     "x-gzip", "deflate",          "br",
                                                  "gzip, br", "identity", "zstd",   "br, gzip, deflate"};
  static constexpr std::string_view kCharsets[] = {"UTF-8", "GBK", "UTF-16LE", "ISO-8859-1", "", "no-such-charset"};
  if (size < 2) return 0;
  const std::string_view coding = kCodings[data[0] % std::size(kCodings)];
  const std::string_view charset = kCharsets[data[1] % std::size(kCharsets)];
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::optional<jdsales::Bytes> content = jdsales::DecodeContent(body, coding);
  if (content) jdsales::ConvertCharset(*content, charset, "GBK");
  jdsales::Bytes whole;
  jdsales::DecodeGzip(body, whole);
  return 0;
}

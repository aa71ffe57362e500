#include "query/charset_convert.h"

#include <string>

namespace jdsales {

Bytes ConvertCharset(std::string_view input, std::string_view sourceCharset, std::string_view targetCharset,
                     std::optional<std::size_t> skipBytes) {
  const std::string source(sourceCharset.empty() ? "UTF-8" : sourceCharset);
  const std::string target(targetCharset.empty() ? "GBK" : targetCharset);
  // A UTF-8 byte-order mark is a signature, not text; iconv would turn it
  // into a '?' in front of the reply's JSON.
  if ((EqualsIgnoreCase(source, "UTF-8") || EqualsIgnoreCase(source, "UTF8")) && input.starts_with("\xEF\xBB\xBF"))
    input.remove_prefix(3);
  Bytes out;
  if (!ConvertBytes(input, source.c_str(), target.c_str(), out)) return {};
  if (skipBytes) out.erase(0, std::min(*skipBytes, out.size()));
  return out;
}

}  // namespace jdsales

/*
 * Both directions rewrite the line breaks first and convert the encoding last.
 */
#include "platform/gui/widget_text.h"

namespace jdsales {

std::string ToWidgetText(std::string_view gbk) { return GbkToUtf8(ReplaceAll(gbk, "\r\n", "\n")); }

Text FromWidgetText(std::string_view utf8) {
  std::string unified;
  unified.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      unified += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise become a second break.
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else if (utf8[i] == '\n') {
      unified += "\r\n";
    } else {
      unified += utf8[i];
    }
  }
  return Utf8ToGbk(unified);
}

}  // namespace jdsales

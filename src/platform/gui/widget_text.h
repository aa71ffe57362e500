// The edge between the program's text (GBK, lines ending in CR LF) and GTK's
// (UTF-8, lines ending in LF).
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

// GBK text to what a widget shows: UTF-8, every CR LF as LF.
std::string ToWidgetText(std::string_view gbk);
// A widget's UTF-8 text back to GBK, every line break (LF, CR LF or a lone CR,
// as text pasted from other programs may hold) as CR LF.
Text FromWidgetText(std::string_view utf8);

}  // namespace jdsales

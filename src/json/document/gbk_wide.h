// The document's two text encodings at its boundary: GBK outside, UTF-16
// inside.
#pragma once

#include <string>
#include <string_view>

#include "platform/gbk_decode.h"
#include "platform/text.h"

namespace jdsales {

// The UTF-16 form of a GBK text, which ends at its first zero byte as
// zero-terminated text does, kept inside the
// object when short (paths and names as a rule), so that converting one
// costs no allocation. Used as a std::u16string_view while it lives.
class WideText {
 public:
  explicit WideText(std::string_view gbk) {
    const std::size_t zero = gbk.find('\0');
    if (zero != std::string_view::npos) gbk = gbk.substr(0, zero);
    if (gbk.size() <= kInlineUnits) {
      // A GBK text never decodes to more units than it has bytes.
      view_ = std::u16string_view(inline_, DecodeGbk(gbk, inline_));
    } else {
      DecodeGbk(gbk, long_);
      view_ = long_;
    }
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  operator std::u16string_view() const { return view_; }

 private:
  static constexpr std::size_t kInlineUnits = 64;
  char16_t inline_[kInlineUnits];
  std::u16string long_;
  std::u16string_view view_;
};

// The GBK form of a UTF-16 text; characters GBK cannot hold become '?'.
inline std::string GbkFromWide(std::u16string_view wide) { return Utf16ToGbk(wide); }

}  // namespace jdsales

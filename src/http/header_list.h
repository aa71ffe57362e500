// HeaderList: an ordered list of name/value text pairs with three text forms
// (request-header lines, a URL query string, a flat JSON object).
//
// Nothing is validated or normalised on the way in: names may be empty or
// repeated, and letter case is kept. Lookups (GetValue, SetValue, Remove)
// compare names byte for byte and find the first match only.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// URL form encoding byte by byte: letters, digits, "-._'()*" stay, a space
// becomes '+', every other byte "%XX" (upper-case hex).
Text PercentEncode(std::string_view bytes);

class HeaderList {
 public:
  // Destroy and copy: the destructor and the deep copy of both lists.
  HeaderList() = default;
  ~HeaderList() = default;
  HeaderList(const HeaderList&) = default;
  HeaderList& operator=(const HeaderList&) = default;
  HeaderList(HeaderList&&) = default;
  HeaderList& operator=(HeaderList&&) = default;
  HeaderList Copy() const { return *this; }

  // Appends one entry; asUtf8 re-encodes name and value from GBK to UTF-8.
  void AddHeader(std::string_view name, std::string_view value, bool asUtf8 = false);
  // Appends one entry per '&'-separated part: the name before the part's
  // first '=', the value after its last '=' (a part without '=' gives an
  // empty name and value).
  void AddQuery(std::string_view query, bool asUtf8 = false);
  // The value of the first entry with that name; empty when there is none.
  Text GetValue(std::string_view name) const;
  // Replaces the first entry's value, or appends an entry.
  void SetValue(std::string_view name, std::string_view value);
  // "name=value" pairs joined by '&'; encode percent-encodes names and values.
  Text ToQueryText(bool encode = false) const;
  // "name: value" lines joined by CR LF; encodeValues percent-encodes values.
  Text ToHeaderText(bool encodeValues = false) const;
  void GetNames(TextList& names) const { names = names_; }
  void GetValues(TextList& values) const { values = values_; }
  void Clear();
  // Removes the first entry with that name, if any.
  void Remove(std::string_view name);
  // {"name":"value",...} with only the double quotes of values escaped.
  Text ToJsonText() const;

  // A backslash before every double quote.
  static Text EscapeQuotes(std::string_view text);
  // Cuts `affix` once off the end, then once off the start, of `text`; stores
  // the result in `text` and returns it.
  static Text StripAffix(Text& text, std::string_view affix);

  std::size_t size() const { return names_.size(); }

 private:
  // Index of the first entry named `name`, or npos.
  std::size_t Find(std::string_view name) const;

  // Parallel lists: entry i is (names_[i], values_[i]).
  TextList names_;
  TextList values_;
};

}  // namespace jdsales

// The JSON parser through JsonDocument's public operations: any bytes, read
// as GBK and (paired up) as UTF-16, then written out, parsed again, and read
// at the path the program reads. Finds crashes, leaks and undefined
// behaviour; the values themselves are checked by the JSON tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/document/json_document.h"

namespace {

void Exercise(jdsales::JsonDocument& document) {
  const std::string written = document.ToJsonText(std::string_view());
  jdsales::JsonDocument again;
  again.CreateFromText(std::string_view(written));
  again.ToJsonText(std::string_view());
  document.TypeAt(std::string_view("data.totalUV"));
  document.GetInt64(std::string_view("data.totalUV"));
  document.GetText(std::string_view("msg"));
  document.CountAt(std::string_view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  jdsales::JsonDocument gbk;
  if (gbk.CreateFromText(bytes)) Exercise(gbk);
  // A failed parse into a document that held a tree must leave it usable.
  gbk.ParseText(bytes.substr(0, bytes.size() / 2));
  Exercise(gbk);

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  jdsales::JsonDocument utf16;
  if (utf16.CreateFromText(std::u16string_view(units))) Exercise(utf16);
  return 0;
}

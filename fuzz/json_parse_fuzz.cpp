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

// What the reading operations give at a few paths. A parsed document answers
// them from its compact form until its tree is made; the tree must give the
// same.
std::string Reads(const jdsales::JsonDocument& document) {
  std::string out;
  for (const char* path : {"data.totalUV", "msg", "a[0].b", "a.a", "[1]"}) {
    const std::string_view p(path);
    const double real = document.GetReal(p);
    std::uint64_t bits = 0;
    __builtin_memcpy(&bits, &real, sizeof bits);
    out += std::to_string(static_cast<int>(document.TypeAt(p))) + ',' + std::to_string(document.GetInt64(p)) + ',' +
           std::to_string(document.GetInt32(p)) + ',' + std::to_string(bits) + ',' +
           std::to_string(document.GetBool(p)) + ',' + document.GetText(p) + ',' + document.TextFormAt(p) + ';';
  }
  return out;
}

void Exercise(jdsales::JsonDocument& document) {
  const std::string before = Reads(document);
  const std::string written = document.ToJsonText(std::string_view());  // makes the tree
  if (Reads(document) != before) __builtin_trap();
  jdsales::JsonDocument again;
  again.CreateFromText(std::string_view(written));
  again.ToJsonText(std::string_view());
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

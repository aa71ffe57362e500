#include "http/web_request.h"

namespace jdsales {

std::string_view MethodName(int methodIndex) {
  static constexpr std::string_view kMethods[] = {"GET",     "POST",   "HEAD",  "PUT",
                                                  "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  if (methodIndex < 0 || methodIndex > 7) return kMethods[0];
  return kMethods[methodIndex];
}

Bytes WebRequest(std::string_view, int, std::string_view, Text*, Text*, std::string_view, Text*, int*,
                 bool, std::string_view, std::string_view, int, std::string_view, std::string_view, int,
                 std::shared_ptr<HttpRequest>, bool, bool, bool) {
  return {};
}

}  // namespace jdsales

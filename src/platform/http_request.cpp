#include "platform/http_request.h"

namespace jdsales {

struct HttpRequest::State {};

std::shared_ptr<HttpRequest> HttpRequest::Create() { return nullptr; }
HttpRequest::HttpRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpRequest::~HttpRequest() = default;
bool HttpRequest::SetTimeouts(int, int, int, int) { return false; }
bool HttpRequest::SetProxy(int, std::string_view) { return false; }
bool HttpRequest::Open(std::string_view, std::string_view, bool) { return false; }
bool HttpRequest::SetOption(int, bool) { return false; }
bool HttpRequest::SetCredentials(std::string_view, std::string_view, int) { return false; }
bool HttpRequest::SetRequestHeader(std::string_view, std::string_view) { return false; }
bool HttpRequest::SendText(std::string_view) { return false; }
bool HttpRequest::SendBytes(std::string_view) { return false; }
bool HttpRequest::Perform(std::string_view) { return false; }
Bytes HttpRequest::ResponseBody() const { return {}; }
Text HttpRequest::GetAllResponseHeaders() const { return {}; }
int HttpRequest::Status() const { return 0; }
void SetExtraCaFileForTests(const std::string&) {}

}  // namespace jdsales

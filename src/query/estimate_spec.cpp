#include "query/estimate_spec.h"

#include "http/header_text.h"
#include "http/web_request.h"
#include "query/estimate_request.h"

namespace jdsales {
namespace {

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The header lines WebRequest would set, checked as the request object
// checks them: a line it would refuse is left out here too.
void AddHeader(HttpRequestSpec& spec, std::string_view name, std::string_view value) {
  if (name.empty() || HasLineBreakOrZero(name) || HasLineBreakOrZero(value) || name.find(':') != std::string_view::npos)
    return;
  spec.headers.emplace_back(name, value);
}

}  // namespace

HttpRequestSpec EstimateRequestSpec(const Settings& settings, std::string_view sku, std::string_view cookieText,
                                    const EstimateBounds& bounds) {
  HttpRequestSpec spec;
  spec.method = "POST";
  spec.url = EstimateUrl(settings);
  spec.scheme = "https";
  // The request and its reply belong to the platform's host alone.
  spec.followRedirects = false;
  spec.body = EstimateRequestBody(sku);
  const int phaseMs = PhaseTimeoutMs(bounds.timeoutSeconds).value_or(15000);
  spec.timeouts = HttpTimeouts{phaseMs, phaseMs, phaseMs, phaseMs};
  spec.limits = bounds.limits;
  // The reply's Set-Cookie lines are not used, so header names may arrive
  // in HTTP/2's lower case.
  spec.allowHttp2 = true;

  Text cookies(cookieText);
  if (ContainsTextIgnoreCase(cookies, "Cookie:")) cookies = ReplaceAllIgnoreCase(cookies, "Cookie:", "");
  AddHeader(spec, "Cookie", cookies);
  const Text lines =
      NormaliseHeaderText(AddDefaultHeaders(EstimateHeaderText(settings.adSiteHost), spec.url, /*isPost=*/true));
  for (const Text& line : SplitText(lines, "\r\n")) {
    if (line.empty()) continue;
    const Text name = HeaderLineName(line);
    const Text value = HeaderLineValue(line);
    if (name == "Connection" && value == "keep-alive") continue;
    AddHeader(spec, name, value);
  }
  return spec;
}

}  // namespace jdsales

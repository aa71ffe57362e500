#include "query/estimate_plan.h"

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
void AddHeader(HttpRequestPlan& plan, std::string_view name, std::string_view value) {
  if (name.empty() || HasLineBreakOrZero(name) || HasLineBreakOrZero(value) || name.find(':') != std::string_view::npos)
    return;
  plan.headers.emplace_back(name, value);
}

}  // namespace

HttpRequestPlan EstimateRequestPlan(const Settings& settings, std::string_view sku, std::string_view cookieText,
                                    const EstimateBounds& bounds, const HttpProxy& wayOut) {
  HttpRequestPlan plan;
  plan.method = "POST";
  plan.url = EstimateUrl(settings);
  plan.scheme = "https";
  // The request and its reply belong to the platform's host alone.
  plan.followRedirects = false;
  plan.body = EstimateRequestBody(sku);
  const int phaseMs = PhaseTimeoutMs(bounds.timeoutSeconds).value_or(15000);
  plan.timeouts = HttpTimeouts{phaseMs, phaseMs, phaseMs, phaseMs};
  plan.limits = bounds.limits;
  // The reply's Set-Cookie lines are not used, so header names may arrive
  // in HTTP/2's lower case.
  plan.allowHttp2 = true;
  plan.proxy = wayOut;

  Text cookies(cookieText);
  if (ContainsTextIgnoreCase(cookies, "Cookie:")) cookies = ReplaceAllIgnoreCase(cookies, "Cookie:", "");
  AddHeader(plan, "Cookie", cookies);
  const Text lines =
      NormaliseHeaderText(AddDefaultHeaders(EstimateHeaderText(settings.adSiteHost), plan.url, /*isPost=*/true));
  for (const Text& line : SplitText(lines, "\r\n")) {
    if (line.empty()) continue;
    const Text name = HeaderLineName(line);
    const Text value = HeaderLineValue(line);
    if (name == "Connection" && value == "keep-alive") continue;
    AddHeader(plan, name, value);
  }
  return plan;
}

}  // namespace jdsales

// 200 sequential estimate-style POSTs to a loopback HTTPS server through
// WebRequest (a new request object per call, as the program makes them)
// against the same 200 requests through one reused bare libcurl easy handle.
// Reports the time per request of each, their ratio (web/bare), and how many
// connections (TLS handshakes) each server saw over all batches.
//
// Links: http, libcurl.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <string>

#include "http/header_list.h"
#include "http/header_text.h"
#include "http/web_request.h"
#include "support/https_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace {

constexpr int kRequestsPerBatch = 200;
const std::string kBody = R"({"tagId":294,"commitAttribute":["skus"],"crowdId":-1,"skus":["100006723433"]})";
const std::string kCookies = "pin=merchant; thor=0123456789abcdef0123456789abcdef; __jda=1.2.3";

std::string EstimateHeaderText() {
  jdsales::HeaderList list;
  list.AddHeader("accept", "application/json, text/plain, */*");
  list.AddHeader("accept-encoding", "gzip, deflate, br");
  list.AddHeader("accept-language", "zh,zh-TW;q=0.9,en-US;q=0.8,en;q=0.7,zh-CN;q=0.6");
  list.AddHeader("content-type", "application/json");
  list.AddHeader("jtzs-version", "1.0.8");
  list.AddHeader("origin", "https://site.example.test");
  list.AddHeader("referer", "https://site.example.test/");
  list.AddHeader("sec-ch-ua-mobile", "?0");
  list.AddHeader("sec-fetch-dest", "empty");
  list.AddHeader("sec-fetch-mode", "cors");
  list.AddHeader("sec-fetch-site", "same-site");
  list.AddHeader("user-agent",
                 "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/91.0.4472.124 Safari/537.36");
  return list.ToHeaderText();
}

// An estimate endpoint that answers every POST with a fixed reply and keeps
// connections open as long as the client wants.
class EstimateServer {
 public:
  EstimateServer() {
    auto& s = server_.server();
    s.set_keep_alive_max_count(1000000);
    s.set_keep_alive_timeout(60);
    s.set_tcp_nodelay(true);  // else Nagle and delayed ACKs add 40 ms a reply
    s.Post("/dmp/new/tag/portrait/and/estimate", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "__jdb=1; Path=/");
      res.set_content(R"({"code":1,"data":{"totalUV":123456},"msg":"ok"})", "application/json;charset=UTF-8");
    });
    server_.Start();
  }
  std::string Url() const { return server_.Url("/dmp/new/tag/portrait/and/estimate"); }
  int connections() const { return server_.connections(); }

 private:
  jdsales::test::HttpsServer server_;
};

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The program's way: WebRequest with a fresh request object per call.
class WebRequestClient {
 public:
  explicit WebRequestClient(std::string url) : url_(std::move(url)), headerText_(EstimateHeaderText()) {}
  bool Send() {
    jdsales::Text cookies = kCookies;
    jdsales::Bytes reply = jdsales::WebRequest(
        url_, {.methodIndex = 1, .bodyText = kBody, .cookies = &cookies, .headerText = headerText_});
    benchmark::DoNotOptimize(reply);
    return !reply.empty();
  }

 private:
  std::string url_;
  std::string headerText_;
};

// The peer: one bare libcurl easy handle, set up once and reused, sending the
// same header lines (the cookie, then the twelve) and body.
class BareCurlClient {
 public:
  explicit BareCurlClient(const std::string& url) : easy_(curl_easy_init()), ca_(jdsales::test::CaFile()) {
    headers_ = curl_slist_append(nullptr, ("Cookie: " + kCookies).c_str());
    for (const auto& line : jdsales::SplitText(jdsales::NormaliseHeaderText(EstimateHeaderText()), "\r\n"))
      headers_ = curl_slist_append(headers_, line.c_str());
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &reply_);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, kBody.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(kBody.size()));
  }
  ~BareCurlClient() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  BareCurlClient(const BareCurlClient&) = delete;
  BareCurlClient& operator=(const BareCurlClient&) = delete;

  bool Send() {
    reply_.clear();
    bool ok = curl_easy_perform(easy_) == CURLE_OK && !reply_.empty();
    benchmark::DoNotOptimize(reply_);
    return ok;
  }

 private:
  CURL* easy_;
  std::string ca_;
  curl_slist* headers_ = nullptr;
  std::string reply_;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Totals {
  double wallSeconds = 0;
  double cpuSeconds = 0;
};

template <typename Client>
void SendBatch(Client& client, Totals& totals, std::size_t& failures) {
  auto start = std::chrono::steady_clock::now();
  double cpuStart = ThreadCpuSeconds();
  for (int i = 0; i < kRequestsPerBatch; ++i) {
    if (!client.Send()) ++failures;
  }
  totals.cpuSeconds += ThreadCpuSeconds() - cpuStart;
  totals.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration sends a batch of 200 through each client in turn, so both
// see the same machine load; every client has its own server so its
// connections are counted alone.
void BM_WebRequestVsBareLibcurl(benchmark::State& state) {
  jdsales::SetExtraCaFileForTests(jdsales::test::CaFile());
  EstimateServer webServer;
  EstimateServer bareServer;
  WebRequestClient web(webServer.Url());
  BareCurlClient bare(bareServer.Url());
  Totals webTotals;
  Totals bareTotals;
  std::size_t failures = 0;
  bool webFirst = true;
  for (auto _ : state) {
    // Alternating who goes first cancels any advantage of the order.
    if (webFirst) SendBatch(web, webTotals, failures);
    SendBatch(bare, bareTotals, failures);
    if (!webFirst) SendBatch(web, webTotals, failures);
    webFirst = !webFirst;
  }
  double requests = static_cast<double>(state.iterations()) * kRequestsPerBatch;
  state.counters["web_us_per_req"] = webTotals.wallSeconds / requests * 1e6;
  state.counters["bare_us_per_req"] = bareTotals.wallSeconds / requests * 1e6;
  state.counters["ratio"] = webTotals.wallSeconds / bareTotals.wallSeconds;
  state.counters["web_cpu_us_per_req"] = webTotals.cpuSeconds / requests * 1e6;
  state.counters["bare_cpu_us_per_req"] = bareTotals.cpuSeconds / requests * 1e6;
  state.counters["web_connections"] = webServer.connections();
  state.counters["bare_connections"] = bareServer.connections();
  state.counters["failures"] = static_cast<double>(failures);
}

BENCHMARK(BM_WebRequestVsBareLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();

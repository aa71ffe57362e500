// The browser engine's load errors as the login window reads them, and the
// page it shows for them.
#include "login/load_failure.h"

#include <gtest/gtest.h>

#include <set>

namespace jdsales {
namespace {

using namespace load_error;

TEST(LoadFailure, EachEngineErrorHasItsReasonAndTheProgramsOwnStopsAreNone) {
  struct Case {
    std::string_view domain;
    int code;
    LoadFailure expected;
  };
  // The domain is as important as the code: code 0 means no network from the resolver but kOther
  // from an unknown domain. Within the I/O domain the code picks the reason. Errors that fit no
  // known reason end as kOther, so they still get a page.
  const Case cases[] = {
      {kResolverDomain, 0, LoadFailure::kNoNetwork},
      {kIoDomain, kIoNetworkUnreachable, LoadFailure::kNoNetwork},
      {kIoDomain, kIoHostUnreachable, LoadFailure::kNoNetwork},
      {kIoDomain, kIoConnectionRefused, LoadFailure::kRefused},
      {kIoDomain, kIoTimedOut, LoadFailure::kTimeout},
      {kIoDomain, kIoProxyNeedAuth, LoadFailure::kProxy},
      {kIoDomain, kIoProxyFailed, LoadFailure::kProxy},
      {kTlsDomain, 1, LoadFailure::kCertificate},
      {kNetworkDomain, 300, LoadFailure::kOther},
      {"soup-session-error-quark", 0, LoadFailure::kOther},
      // The navigation rule's refusals and cancelled loads are no failures.
      {kPolicyDomain, kPolicyFrameLoadInterrupted, LoadFailure::kNotAFailure},
      {kPolicyDomain, kPolicyCannotShowMimeType, LoadFailure::kNotAFailure},
      {kNetworkDomain, kNetworkCancelled, LoadFailure::kNotAFailure},
      {kIoDomain, kIoCancelled, LoadFailure::kNotAFailure},
      {kPluginDomain, kPluginWillHandleLoad, LoadFailure::kNotAFailure},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyLoadError(c.domain, c.code), c.expected) << c.domain << " " << c.code;
}

TEST(LoadFailure, ThePageSaysWhyInItsOwnWordsAndRunsNothing) {
  std::set<std::string> headlines;
  // kNotAFailure is left out because it calls for no page.
  for (LoadFailure f : {LoadFailure::kNoNetwork, LoadFailure::kRefused, LoadFailure::kTimeout,
                        LoadFailure::kCertificate, LoadFailure::kProxy, LoadFailure::kOther}) {
    const std::string page = FailurePageHtml(f);
    // The words are stored in GBK and the page is UTF-8, so they are converted before the search.
    const std::string headline = GbkToUtf8(WordsFor(f).headline);
    headlines.insert(headline);
    EXPECT_NE(page.find("<h1 id=\"headline\">" + headline + "</h1>"), std::string::npos) << page;
    // This policy forbids every kind of load by default. The check below also rules out scripts,
    // links and absolute URLs in the markup itself.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    for (const char* outside : {"<script", "src=", "href=", "://"}) EXPECT_EQ(page.find(outside), std::string::npos);
  }
  // The set drops duplicates, so six entries mean that no two of the six reasons share a headline.
  EXPECT_EQ(headlines.size(), 6u) << "each reason reads differently";
  // The certificate's page says the connection is unsafe and offers no way on.
  const std::string advice = GbkToUtf8(WordsFor(LoadFailure::kCertificate).advice);
  EXPECT_EQ(GbkToUtf8(WordsFor(LoadFailure::kCertificate).headline), "连接不安全");
  EXPECT_NE(advice.find("不能继续访问"), std::string::npos);
  // The advice must not contain the words for "try again", since it says that the visit cannot go
  // on.
  EXPECT_EQ(advice.find("重试"), std::string::npos);
}

}  // namespace
}  // namespace jdsales

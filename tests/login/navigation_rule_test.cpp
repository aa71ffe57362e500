/*
 * Checks which URLs may be shown as store pages and how the host is taken from a URL: only https
 * passes, and only for a host inside the store's domain or the login host.
 */
#include "login/navigation_rule.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

TEST(StorePageUrl, OnlyHttpsPagesOfTheStoreAndItsLoginHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://shop.example.test/", true},
      {"https://example.test/x?y#z", true},
      {"HTTPS://Shop.Example.Test/", true},
      {"https://passport.login.test/login/index.action?ReturnUrl=x", true},
      {"https://cdn.shop.example.test:8443/a", true},
      {"http://shop.example.test/", false},  // plain http, even for the store
      {"https://elsewhere.test/", false},
      {"https://notexample.test/", false},
      {"https://example.test.evil.test/", false},
      {"https://shop.example.test@evil.test/", false},
      {"https://evil.test\\@shop.example.test/", false},
      {"https://shop.example.test:/", false},
      {"https://shop.example.test./", false},
      {"https:///", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(IsStorePageUrl(url, ".example.test", "passport.login.test"), allowed) << url;
}

TEST(StorePageUrl, HostOfUrl) {
  EXPECT_EQ(HostOfUrl("https://passport.shop.example.test/login/index.action?ReturnUrl=https%3A%2F%2Fa%2F"),
            "passport.shop.example.test");
  // The port is not part of the host, and a text without a scheme gives an empty host.
  EXPECT_EQ(HostOfUrl("https://h:443/"), "h");
  EXPECT_EQ(HostOfUrl("no scheme"), "");
}

}  // namespace
}  // namespace jdsales

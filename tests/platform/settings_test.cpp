/*
 * Checks the login address built from a host and a percent-encoded return address, and the default
 * settings that go with it.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

TEST(Settings, LoginPageUrlEncodesTheHomeUrlAsTheStoreDoes) {
  EXPECT_EQ(MakeLoginPageUrl("passport.shop.jd.com", "https://shop.jd.com/"),
            "https://passport.shop.jd.com/login/index.action?ReturnUrl=https%3A%2F%2Fshop.jd.com%2F");
  const Settings s = DefaultSettings();
  EXPECT_EQ(s.backOfficeHomeUrl, "https://shop.jd.com/");
  // Rebuilds the address from the default home URL, so changing one setting without the other
  // fails here.
  EXPECT_EQ(s.loginPageUrl, MakeLoginPageUrl("passport.shop.jd.com", s.backOfficeHomeUrl));
  EXPECT_EQ(s.cookieDomain, ".jd.com");
  EXPECT_EQ(s.productPageHost, "item.jd.com");
}

}  // namespace
}  // namespace jdsales

// Which pages the login view may show: the store's own, over HTTPS.
#pragma once

#include <string_view>

namespace jdsales {

// True for an https URL whose host is under `cookieDomain` (".example.test":
// the bare domain or any host below it) or is `loginHost`. Anything else is
// refused: other schemes (plain http included), other hosts, a host that only
// ends in the same letters ("evilexample.test"), and URLs with user
// information before the host ("https://shop.example.test@evil.test/").
bool IsStorePageUrl(std::string_view url, std::string_view cookieDomain, std::string_view loginHost);

}  // namespace jdsales

namespace jdsales {

// The host of an "https://host/..." URL (without port), or empty.
std::string_view HostOfUrl(std::string_view url);

}  // namespace jdsales

# The store's host names, compiled into the program. Override at build time
# with -D<NAME>=<value>; the program has no other configuration.
set(JDSALES_BACK_OFFICE_HOME_URL "https://shop.jd.com/" CACHE STRING "Merchant back-office home page (path /)")
set(JDSALES_LOGIN_HOST "passport.shop.jd.com" CACHE STRING "Merchant login host")
set(JDSALES_COOKIE_DOMAIN ".jd.com" CACHE STRING "The store's cookie domain, with its leading dot")
set(JDSALES_PRODUCT_PAGE_HOST "item.jd.com" CACHE STRING "Host of the store's product pages")
set(JDSALES_AD_API_HOST "jzt-api.jd.com" CACHE STRING "Host of the advertising platform's API")
set(JDSALES_AD_SITE_HOST "jzt.jd.com" CACHE STRING "Host of the advertising platform's web site")

# Every third-party library the project uses, found once so that every folder
# can link the same imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
# GIO without GTK: the command-line tool talks to the session bus with it.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

if(JDSALES_BUILD_GUI)
  pkg_check_modules(GTKMM REQUIRED IMPORTED_TARGET GLOBAL gtkmm-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
endif()

if(JDSALES_BUILD_TESTS OR JDSALES_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(RapidJSON QUIET)
  if(NOT RapidJSON_FOUND)
    find_path(RAPIDJSON_INCLUDE_DIRS rapidjson/document.h REQUIRED)
  endif()
endif()
if(JDSALES_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(JDSALES_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

target_link_libraries(web_request_bench PRIVATE http PkgConfig::CURL)

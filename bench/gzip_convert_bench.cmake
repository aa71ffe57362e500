target_link_libraries(gzip_convert_bench PRIVATE query ZLIB::ZLIB)

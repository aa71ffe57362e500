target_link_libraries(batch_query_bench PRIVATE query ZLIB::ZLIB)

target_link_libraries(history_bench PRIVATE history PkgConfig::SQLITE3)

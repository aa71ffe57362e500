# The start-up benchmark runs the real program and a bare WebKitGTK window,
# both built with the window tests; without them it is left out of the build.
if(TARGET app_program_start_driver AND TARGET app_bare_webview)
  target_link_libraries(startup_bench PRIVATE app_test_support login)
  add_dependencies(startup_bench app_program_start_driver app_bare_webview)
  target_compile_definitions(startup_bench PRIVATE
    JDSALES_PROGRAM_START_DRIVER="$<TARGET_FILE:app_program_start_driver>"
    JDSALES_BARE_WEBVIEW="$<TARGET_FILE:app_bare_webview>")
else()
  set_target_properties(startup_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()

# Makes the Debian package from an existing build tree into a fresh folder.
# cmake -DBUILD_DIR=<build tree> -DOUT=<folder> -P make_package.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed")
endif()

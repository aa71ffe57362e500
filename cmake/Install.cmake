# Installation with GNUInstallDirs: the programs, the desktop entry, the icon
# (SVG plus PNG sizes made from it at build time), the AppStream metadata, the
# manual pages and the Debian documentation. cmake/Packaging.cmake makes the
# .deb from these rules.
include(GNUInstallDirs)

set(JDSALES_APP_ID io.github.jdsales.jdsales)
# The day this version was released; the AppStream release entry carries it.
set(JDSALES_RELEASE_DATE 2026-12-15)
set(JDSALES_DEBIAN_REVISION 1)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A version bump without its changelog entry would ship a package whose
# changelog disagrees with its version: stop at configure time instead.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/changelog.Debian JDSALES_CHANGELOG_TOP LIMIT_COUNT 1)
string(REPLACE "." "\\." JDSALES_VERSION_PATTERN "${PROJECT_VERSION}-${JDSALES_DEBIAN_REVISION}")
if(NOT JDSALES_CHANGELOG_TOP MATCHES "^jdsales \\(${JDSALES_VERSION_PATTERN}\\) ")
  message(FATAL_ERROR "data/changelog.Debian: the newest entry is not ${PROJECT_VERSION}-${JDSALES_DEBIAN_REVISION}")
endif()

find_program(GZIP_PROGRAM gzip REQUIRED)
set(JDSALES_DATA_BUILD_DIR ${CMAKE_BINARY_DIR}/data)
set(JDSALES_DATA_OUTPUTS "")

# gzip -9n: no name or time stamp inside, so the same input gives the same
# bytes (Debian wants manual pages and changelogs compressed that way).
function(jdsales_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9nc ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}")
  set(JDSALES_DATA_OUTPUTS ${JDSALES_DATA_OUTPUTS} ${output} PARENT_SCOPE)
endfunction()

foreach(program jdsales jdsales-cli)
  if(TARGET ${program})
    target_compile_definitions(${program} PRIVATE
      JDSALES_VERSION="${PROJECT_VERSION}" JDSALES_APP_ID="${JDSALES_APP_ID}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    jdsales_gzip(${PROJECT_SOURCE_DIR}/data/${program}.1 ${JDSALES_DATA_BUILD_DIR}/${program}.1.gz)
    install(FILES ${JDSALES_DATA_BUILD_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

if(TARGET jdsales)
  install(FILES data/${JDSALES_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  configure_file(data/${JDSALES_APP_ID}.metainfo.xml.in ${JDSALES_DATA_BUILD_DIR}/${JDSALES_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${JDSALES_DATA_BUILD_DIR}/${JDSALES_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icons are made beside the program's folder as they are installed
  # (<bin>/../share/icons), so the program finds them from its build tree too.
  get_target_property(JDSALES_PROGRAM_DIR jdsales RUNTIME_OUTPUT_DIRECTORY)
  if(NOT JDSALES_PROGRAM_DIR)
    get_target_property(JDSALES_PROGRAM_DIR jdsales BINARY_DIR)
  endif()
  cmake_path(GET JDSALES_PROGRAM_DIR PARENT_PATH JDSALES_ICON_BUILD_DIR)
  set(JDSALES_ICON_BUILD_DIR ${JDSALES_ICON_BUILD_DIR}/share/icons/hicolor)
  set(JDSALES_ICON_SVG ${PROJECT_SOURCE_DIR}/data/icons/${JDSALES_APP_ID}.svg)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${JDSALES_ICON_BUILD_DIR}/${size}x${size}/apps/${JDSALES_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${JDSALES_ICON_BUILD_DIR}/${size}x${size}/apps
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${JDSALES_ICON_SVG}
      DEPENDS ${JDSALES_ICON_SVG}
      COMMENT "Drawing the ${size} px icon")
    list(APPEND JDSALES_DATA_OUTPUTS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  set(svg ${JDSALES_ICON_BUILD_DIR}/scalable/apps/${JDSALES_APP_ID}.svg)
  add_custom_command(OUTPUT ${svg}
    COMMAND ${CMAKE_COMMAND} -E copy ${JDSALES_ICON_SVG} ${svg}
    DEPENDS ${JDSALES_ICON_SVG})
  list(APPEND JDSALES_DATA_OUTPUTS ${svg})
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

if(TARGET jdsales OR TARGET jdsales-cli)
  jdsales_gzip(${PROJECT_SOURCE_DIR}/data/changelog.Debian ${JDSALES_DATA_BUILD_DIR}/changelog.Debian.gz)
  install(FILES ${JDSALES_DATA_BUILD_DIR}/changelog.Debian.gz data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  add_custom_target(jdsales_data ALL DEPENDS ${JDSALES_DATA_OUTPUTS})
  include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
endif()

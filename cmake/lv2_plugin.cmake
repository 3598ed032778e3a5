# The LV2 plug-in zelmar2.lv2 (a stereo and a mono plug-in on the library's float stream), built
# where lv2-dev is found: the bundle is put together in lv2/zelmar2.lv2/ of the build tree (for
# the tests, LV2_PATH=<build>/lv2) and installed with the program's package in the LV2 folder that
# hosts search: Debian's /usr/lib/<multiarch>/lv2 under /usr (the Debian package), <prefix>/lib/lv2
# under any other prefix (cmake --install into /usr/local or ~/.local).
pkg_check_modules(LV2 QUIET lv2)
if(NOT LV2_FOUND)
  message(WARNING "The LV2 plug-in is not built: it needs lv2-dev (apt-get install lv2-dev), "
          "or -DZELMAR_LV2=OFF")
  return()
endif()

set(ZELMAR_LV2_BUNDLE ${CMAKE_BINARY_DIR}/lv2/zelmar2.lv2)
set(ZELMAR_LV2_DIR "" CACHE STRING
  "Where the LV2 bundle is installed, below the prefix (empty: <libdir>/lv2 under /usr, else lib/lv2)")

add_library(zelmar_lv2 MODULE
  src/lv2/curve_chunk.cpp
  src/lv2/peak_limiter.cpp
  src/lv2/plugin.cpp
  src/lv2/plugin_state.cpp)
# The plug-in knows the library only by its public header, as any other program would.
target_include_directories(zelmar_lv2 PRIVATE ${CMAKE_SOURCE_DIR}/src ${LV2_INCLUDE_DIRS})
target_link_libraries(zelmar_lv2 PRIVATE zelmar)
target_compile_options(zelmar_lv2 PRIVATE ${ZELMAR_WARNINGS})
# Only lv2_descriptor is exported; an installed bundle finds libzelmar two folders up, in the
# multiarch folder or beside it.
set_target_properties(zelmar_lv2 PROPERTIES OUTPUT_NAME zelmar2 PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${ZELMAR_LV2_BUNDLE}
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  INSTALL_RPATH "$ORIGIN/../..;$ORIGIN/../../${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT ZELMAR_SANITIZE)
  target_link_options(zelmar_lv2 PRIVATE -Wl,--no-undefined)
endif()

# The Turtle: the controls are written once and shared by both plug-ins.
set(ZELMAR_LV2_BINARY zelmar2${CMAKE_SHARED_MODULE_SUFFIX})
set(ZELMAR_LV2_MINOR_VERSION ${PROJECT_VERSION_MINOR})
set(ZELMAR_LV2_MICRO_VERSION 0)
file(READ ${CMAKE_SOURCE_DIR}/share/lv2/control_ports.ttl.fragment ZELMAR_LV2_CONTROL_PORTS)
file(READ ${CMAKE_SOURCE_DIR}/share/lv2/plugin_features.ttl.fragment ZELMAR_LV2_FEATURES)
string(STRIP "${ZELMAR_LV2_CONTROL_PORTS}" ZELMAR_LV2_CONTROL_PORTS)
string(STRIP "${ZELMAR_LV2_FEATURES}" ZELMAR_LV2_FEATURES)
set(ZELMAR_LV2_CONTROL_PORTS "\t${ZELMAR_LV2_CONTROL_PORTS}")
set(ZELMAR_LV2_FEATURES "\t${ZELMAR_LV2_FEATURES}")
configure_file(share/lv2/manifest.ttl.in ${ZELMAR_LV2_BUNDLE}/manifest.ttl @ONLY)
configure_file(share/lv2/zelmar2.ttl.in ${ZELMAR_LV2_BUNDLE}/zelmar2.ttl @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/share/lv2/control_ports.ttl.fragment
  ${CMAKE_SOURCE_DIR}/share/lv2/plugin_features.ttl.fragment)

# The folder is chosen when installing, from the prefix then in use (a Debian package is staged
# below a folder ending in /usr).
if(ZELMAR_LV2_DIR)
  install(CODE "set(ZELMAR_LV2_INSTALL_DIR \"${ZELMAR_LV2_DIR}\")" COMPONENT program)
else()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"/usr/?$\")
      set(ZELMAR_LV2_INSTALL_DIR \"${CMAKE_INSTALL_LIBDIR}/lv2\")
    else()
      set(ZELMAR_LV2_INSTALL_DIR lib/lv2)
    endif()" COMPONENT program)
endif()
install(TARGETS zelmar_lv2 LIBRARY DESTINATION "\${ZELMAR_LV2_INSTALL_DIR}/zelmar2.lv2"
  COMPONENT program)
install(FILES ${ZELMAR_LV2_BUNDLE}/manifest.ttl ${ZELMAR_LV2_BUNDLE}/zelmar2.ttl
  DESTINATION "\${ZELMAR_LV2_INSTALL_DIR}/zelmar2.lv2" COMPONENT program)

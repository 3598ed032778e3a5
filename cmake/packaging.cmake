# Installing (GNUInstallDirs: Debian's places under any prefix) and the Debian packages (CPack):
#   zelmar2          the program, its companions, the studio's page, the manual page and the LV2
#                    plug-in (zelmar2.lv2 in Debian's LV2 folder, /usr/lib/<multiarch>/lv2)
#   libzelmar2       the shared library
#   libzelmar-dev    the header, the static library, zelmar.pc and the CMake package
#   python3-zelmar   the Python module
# `cpack -G DEB` in the build folder writes one .deb per package, dependencies filled in by
# dpkg-shlibdeps.

install(TARGETS zelmar2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES man/zelmar2.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
if(NOT ZELMAR_COMPANIONS)
  return()
endif()
install(TARGETS zelmar2-codec zelmar2-codec-m4a zelmar2-report zelmar2-studio RUNTIME
  DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# zelmar2-studio finds its page at ../share/zelmar2/studio from its own folder.
install(FILES share/studio/index.html share/studio/studio.css share/studio/studio.js
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zelmar2/studio COMPONENT program)

install(TARGETS zelmar EXPORT zelmarTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zelmar/zelmar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelmar
  COMPONENT development)
install(FILES ${ZELMAR_STATIC_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# zelmar.pc finds its prefix from its own folder, so the packages' files work wherever they are
# unpacked (a scratch root as well as /).
file(RELATIVE_PATH ZELMAR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZELMAR_PC_TO_PREFIX "${ZELMAR_PC_TO_PREFIX}")
configure_file(cmake/zelmar.pc.in ${CMAKE_BINARY_DIR}/zelmar.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zelmar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# find_package(zelmar) gives zelmar::zelmar.
include(CMakePackageConfigHelpers)
set(ZELMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelmar)
install(EXPORT zelmarTargets NAMESPACE zelmar:: DESTINATION ${ZELMAR_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/zelmarConfig.cmake.in ${CMAKE_BINARY_DIR}/zelmarConfig.cmake
  INSTALL_DESTINATION ${ZELMAR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zelmarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zelmarConfig.cmake ${CMAKE_BINARY_DIR}/zelmarConfigVersion.cmake
  DESTINATION ${ZELMAR_CMAKE_DIR} COMPONENT development)

# --- Debian packages ------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_CONTACT "zelmar2 developers <zelmar2@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-band compressor with an automatic equalizer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# dpkg-shlibdeps finds libzelmar.so.2 for the packages that link it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_COMPONENTS_ALL program library development)
if(TARGET zelmar_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(ZELMAR_DEB_VERSION "${PROJECT_VERSION}.0")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zelmar2)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "two-band compressor with an automatic equalizer\n The zelmar2 program and its helpers (audio formats, processing report, the studio in the browser), and the LV2 plug-in zelmar2.lv2 for hosts such as Ardour or Carla.")
# The LV2 plug-in links the shared library, which dpkg-shlibdeps finds in the build tree only.
if(TARGET zelmar_lv2)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libzelmar2 (= ${ZELMAR_DEB_VERSION})")
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libzelmar2)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "zelmar2's processing as a library\n The shared library libzelmar with a C interface.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The library starts zelmar2-codec for files in audio formats.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "zelmar2 (= ${ZELMAR_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzelmar-dev)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "zelmar2's processing as a library: development files\n The header zelmar/zelmar.h, the static library, zelmar.pc and the CMake package.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libzelmar2 (= ${ZELMAR_DEB_VERSION}), libsndfile1-dev, libsoxr-dev, libebur128-dev")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zelmar)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "zelmar2's processing for Python\n The module zelmar: numpy arrays and sound files through libzelmar.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libzelmar2 (= ${ZELMAR_DEB_VERSION}), python3 (>= 3.11), python3 (<< 3.12), python3-numpy")
include(CPack)

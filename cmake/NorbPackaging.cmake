# CPack: `cpack` in a build folder packs what `cmake --install` installs. On
# Linux that is one Debian package (library, headers, CMake and pkg-config
# files, the tool, the examples) whose dependencies dpkg-shlibdeps reads from
# the binaries; elsewhere a zip file.

set(CPACK_PACKAGE_NAME norb)
set(CPACK_PACKAGE_VENDOR "norb")
set(CPACK_PACKAGE_CONTACT "norb developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++17 foundation library: log, threads, containers, sockets, files, text")
set(CPACK_PACKAGE_DESCRIPTION
    "norb is a C++17 foundation library that applications load as one shared module.
This package holds the library, its headers, its CMake and pkg-config files and its programs.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # Bluetooth device inquiry loads libbluetooth when it is there.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libbluetooth3")
  # The HTTP functions load libcurl at run time: dpkg-shlibdeps cannot see it.
  if(EXISTS ${PROJECT_SOURCE_DIR}/http/CMakeLists.txt)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4")
  endif()
endif()

include(CPack)

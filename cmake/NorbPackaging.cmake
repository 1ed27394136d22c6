# CPack: `cpack` in a build folder packs what `cmake --install` installs. On
# Linux that is one Debian package per install component (cmake/NorbInstall.cmake):
#   libnorb<major>  the shared library in the multiarch folder (runtime)
#   libnorb-dev     headers, the libnorb.so link, CMake and pkg-config files, docs (dev)
#   norb-tools      the norb command and the example programs (tools)
# and the debug symbols of the first and the last apart (<package>-dbgsym, a
# .ddeb), the packaged binaries stripped. dpkg-shlibdeps reads the system
# libraries they need from the binaries; the packages of one version depend on
# each other exactly. Elsewhere a zip file of everything.

set(CPACK_PACKAGE_NAME norb)
set(CPACK_PACKAGE_VENDOR "norb")
set(CPACK_PACKAGE_CONTACT "norb developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++17 foundation library: log, threads, containers, sockets, files, text")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(_norb_about "norb is a C++17 foundation library that applications load as one shared module.")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${_norb_about}\nThis package holds the shared library.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "${_norb_about}\nThis package holds the headers, the CMake and pkg-config files and the documentation.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "${_norb_about}\nThis package holds the norb command and the example programs.")
# A static norb is all in the dev component, and its programs hold it.
if(NOT NORB_STATIC)
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)
  set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The runtime package's shlibs file (only it holds a shared library): packages
  # built against libnorb.so.N depend on it.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # The programs need libnorb.so.N, which only the runtime package holds: each
  # component is staged in a sibling folder, where dpkg-shlibdeps finds it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libnorb${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
  # Bluetooth device inquiry loads libbluetooth when it is there.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "libbluetooth3")
  # The HTTP functions load libcurl at run time: dpkg-shlibdeps cannot see it.
  if(EXISTS ${PROJECT_SOURCE_DIR}/http/CMakeLists.txt)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libcurl4")
  endif()

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnorb-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME norb-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOLS_DEBUGINFO_PACKAGE ON)

  # Each package carries the licence as Debian has it; a plain install has it
  # under share/doc/norb already. A static norb has no runtime package.
  set(_norb_components DEV TOOLS)
  if(NOT NORB_STATIC)
    list(APPEND _norb_components RUNTIME)
  endif()
  foreach(component IN LISTS _norb_components)
    string(TOLOWER ${component} _component)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}
      COMPONENT ${_component} EXCLUDE_FROM_ALL)
  endforeach()
endif()

include(CPack)

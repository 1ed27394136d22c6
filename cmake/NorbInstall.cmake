# What `cmake --install` puts in place: the library, every header of
# include/norb/, the norb tool and the example programs where they are built,
# libcurl.dll beside norb.dll on Windows, a CMake package (find_package(norb
# CONFIG) giving norb::norb, with the UTF-8 code page recipe and, on Windows,
# the cross toolchain file), a pkg-config file (norb.pc), and the README with
# the docs/ pages under share/doc/norb. Included at the end of the top-level
# CMakeLists, once every subsystem, the examples and the tools have made their
# targets.
#
# Each file belongs to one component, which cmake/NorbPackaging.cmake makes a
# Debian package of: runtime (the shared library and what it loads), dev
# (headers, the link library, CMake and pkg-config files, documentation) and
# tools (the norb command and the examples).

include(CMakePackageConfigHelpers)

set(NORB_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/norb CACHE STRING
    "Where the CMake package files go, relative to the prefix")
set(NORB_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
    "Where norb.pc goes, relative to the prefix")
mark_as_advanced(NORB_CMAKE_INSTALL_DIR NORB_PKGCONFIG_INSTALL_DIR)

install(TARGETS norb EXPORT norbTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/norb DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
# The subsystem pages beside the README, which links them as docs/<page>.md.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  COMPONENT dev FILES_MATCHING PATTERN "*.md")

# Installed programs find the installed library next to them (prefix/bin and
# prefix/lib, or wherever the two folders are), also in a prefix that the
# loader does not search.
function(norb_install_program target destination)
  if(NOT WIN32)
    file(RELATIVE_PATH _to_lib /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_to_lib}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT tools)
endfunction()

if(TARGET norb_tool)
  norb_install_program(norb_tool ${CMAKE_INSTALL_BINDIR})
endif()
# On Windows the HTTP functions load libcurl.dll at run time, from beside norb.dll
# first: the build's copy goes there.
if(TARGET norb_libcurl_dll)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libcurl.dll DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
endif()
# The examples are programs to try on an installed norb, not commands. Windows
# finds norb.dll only beside the program (or on PATH): there they go to bin/.
if(WIN32)
  set(NORB_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(NORB_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/norb)
endif()
if(NORB_BUILD_EXAMPLES)
  get_property(_norb_example_targets DIRECTORY ${PROJECT_SOURCE_DIR}/examples PROPERTY BUILDSYSTEM_TARGETS)
  foreach(example IN LISTS _norb_example_targets)
    get_target_property(_type ${example} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      norb_install_program(${example} ${NORB_EXAMPLES_INSTALL_DIR})
    endif()
  endforeach()
endif()

# ---------------------------------------------------------------- dependencies
# A shared norb hides what it links. A static one hands it on: its consumers
# link the same libraries, so the package config finds them again and norb.pc
# lists them in Libs.private. The list is what the subsystems gave their layers:
# imported targets Pkg::name (found again with find_package(Pkg)),
# PkgConfig::NAME (pkg_check_modules on the module NAME stood for), plain
# libraries and flags.

set(_norb_deps "")
foreach(layer IN LISTS NORB_LAYER_TARGETS)
  get_target_property(_layer_deps ${layer} INTERFACE_LINK_LIBRARIES)
  if(_layer_deps)
    list(APPEND _norb_deps ${_layer_deps})
  endif()
endforeach()
# Drop the markers CMake adds for links made in another folder.
list(FILTER _norb_deps EXCLUDE REGEX "^::@")
list(REMOVE_DUPLICATES _norb_deps)

# _norb_link_flags(<out> <items...>): the linker flags of link items, for pkg-config.
function(_norb_link_flags out)
  set(_flags "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item STREQUAL "" OR item MATCHES "^::@")
      continue()
    elseif(TARGET ${item})
      set(_more "")
      foreach(prop IMPORTED_LOCATION IMPORTED_LIBNAME INTERFACE_LINK_LIBRARIES)
        get_target_property(_value ${item} ${prop})
        if(NOT _value AND NOT prop STREQUAL "INTERFACE_LINK_LIBRARIES")
          get_target_property(_configs ${item} IMPORTED_CONFIGURATIONS)
          if(_configs)
            list(GET _configs 0 _config)
            get_target_property(_value ${item} ${prop}_${_config})
          endif()
        endif()
        if(_value)
          list(APPEND _more ${_value})
        endif()
      endforeach()
      _norb_link_flags(_sub ${_more})
      list(APPEND _flags ${_sub})
    elseif(item MATCHES "^-")
      list(APPEND _flags ${item})
    elseif(IS_ABSOLUTE ${item})
      get_filename_component(_dir ${item} DIRECTORY)
      get_filename_component(_name ${item} NAME_WE)
      string(REGEX REPLACE "^lib" "" _name ${_name})
      if(NOT _dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
        list(APPEND _flags -L${_dir})
      endif()
      list(APPEND _flags -l${_name})
    else()
      list(APPEND _flags -l${item})
    endif()
  endforeach()
  set(${out} ${_flags} PARENT_SCOPE)
endfunction()

get_target_property(NORB_LIBRARY_TYPE norb TYPE)

# _norb_unresolved(<text>): a dependency the package files cannot name. A
# static norb cannot be used without it; a shared one only lacks it in
# norb.pc's Libs.private.
function(_norb_unresolved text)
  if(NORB_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    message(FATAL_ERROR "norb: ${text}: the package files of a static norb cannot name it")
  endif()
  message(STATUS "norb: ${text}: left out of norb.pc's Libs.private")
endfunction()

set(_norb_find_dependencies "")
set(_norb_pc_requires "")
set(_norb_pc_libs "")
foreach(dep IN LISTS _norb_deps)
  if(dep MATCHES "^PkgConfig::(.+)$")
    set(_prefix ${CMAKE_MATCH_1})
    set(_module ${${_prefix}_MODULE_NAME})
    if(NOT _module)
      _norb_unresolved("no pkg-config module behind ${dep}")
      continue()
    endif()
    string(APPEND _norb_find_dependencies
      "find_dependency(PkgConfig)\n"
      "if(NOT TARGET ${dep})\n"
      "  pkg_check_modules(${_prefix} QUIET IMPORTED_TARGET ${_module})\n"
      "  if(NOT ${_prefix}_FOUND)\n"
      "    set(norb_FOUND FALSE)\n"
      "    set(norb_NOT_FOUND_MESSAGE \"norb needs the pkg-config module ${_module}\")\n"
      "    return()\n"
      "  endif()\n"
      "endif()\n")
    list(APPEND _norb_pc_requires ${_module})
  elseif(dep MATCHES "^([^:]+)::")
    # The subsystem's imported target is not visible here: find it once more.
    set(_package ${CMAKE_MATCH_1})
    if(NOT TARGET ${dep})
      find_package(${_package} QUIET)
    endif()
    if(NOT TARGET ${dep})
      _norb_unresolved("find_package(${_package}) does not make ${dep}")
      continue()
    endif()
    string(APPEND _norb_find_dependencies "find_dependency(${_package})\n")
    _norb_link_flags(_flags ${dep})
    list(APPEND _norb_pc_libs ${_flags})
  else()
    _norb_link_flags(_flags ${dep})
    list(APPEND _norb_pc_libs ${_flags})
  endif()
endforeach()
list(REMOVE_DUPLICATES _norb_pc_libs)
list(REMOVE_DUPLICATES _norb_pc_requires)

if(NORB_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  foreach(dep IN LISTS _norb_deps)
    target_link_libraries(norb INTERFACE "$<INSTALL_INTERFACE:$<LINK_ONLY:${dep}>>")
  endforeach()
  set(NORB_CONFIG_DEPENDENCIES ${_norb_find_dependencies})
  set(NORB_PC_CFLAGS " -DNORB_STATIC")
else()
  set(NORB_CONFIG_DEPENDENCIES "")
  set(NORB_PC_CFLAGS "")
endif()

# ---------------------------------------------------------------- CMake package

install(EXPORT norbTargets NAMESPACE norb:: DESTINATION ${NORB_CMAKE_INSTALL_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/norbConfig.cmake.in
  ${PROJECT_BINARY_DIR}/norbConfig.cmake
  INSTALL_DESTINATION ${NORB_CMAKE_INSTALL_DIR})
# Within one major version the library keeps its interface: the same rule as
# its SONAME.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/norbConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
# With the recipe that gives a consumer's program UTF-8 as its active code page
# on Windows (norbConfig.cmake includes it; it does nothing elsewhere). A
# Windows norb also brings its manifest and the toolchain file that cross builds
# a consumer as norb.dll was built.
install(FILES ${PROJECT_BINARY_DIR}/norbConfig.cmake ${PROJECT_BINARY_DIR}/norbConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/NorbUtf8CodePage.cmake
  DESTINATION ${NORB_CMAKE_INSTALL_DIR} COMPONENT dev)
if(WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw64.cmake DESTINATION ${NORB_CMAKE_INSTALL_DIR}
    COMPONENT dev)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/utf8-acp.manifest
    DESTINATION ${NORB_CMAKE_INSTALL_DIR}/windows COMPONENT dev)
endif()

# ---------------------------------------------------------------- pkg-config
# The prefix is written relative to the file itself (${pcfiledir}), so that an
# installed tree still works after it is moved or unpacked elsewhere. The path
# from the pkg-config folder up to the prefix is only known once the install
# that is running has its prefix (--prefix, CPack's /usr); everything else is
# known now.

list(JOIN _norb_pc_libs " " NORB_PC_LIBS_PRIVATE)
list(JOIN _norb_pc_requires " " NORB_PC_REQUIRES_PRIVATE)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(NORB_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(NORB_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The prefix stays a placeholder in this first pass; the install fills it in.
set(NORB_PC_PREFIX "@NORB_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/norb.pc.in ${PROJECT_BINARY_DIR}/norb.pc.in @ONLY)
install(CODE "
  get_filename_component(_norb_pc_dir \"${NORB_PKGCONFIG_INSTALL_DIR}\" ABSOLUTE BASE_DIR \"\${CMAKE_INSTALL_PREFIX}\")
  file(RELATIVE_PATH _norb_pc_up \"\${_norb_pc_dir}\" \"\${CMAKE_INSTALL_PREFIX}\")
  string(REGEX REPLACE \"/$\" \"\" _norb_pc_up \"\${_norb_pc_up}\")
  set(NORB_PC_PREFIX \"\\\${pcfiledir}/\${_norb_pc_up}\")
  configure_file(\"${PROJECT_BINARY_DIR}/norb.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/norb.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/norb.pc\" DESTINATION \"\${_norb_pc_dir}\")"
  COMPONENT dev)

# Third-party libraries on the target platform.
#
# NORB_HAVE_<DEP> (ZLIB, MINIZIP, GIFLIB, CURL, OPENSSL) tells whether a subsystem that
# needs <DEP> can be built for this target. On Linux all are ON: each subsystem
# finds its dependency itself (find_package ... REQUIRED), and Debian has them all.
# On Windows zlib comes from the mingw sysroot (libz-mingw-w64-dev); minizip,
# giflib, OpenSSL (static libssl and libcrypto) and libcurl.dll from -DNORB_WINDOWS_<DEP>_ROOT: a folder with include/,
# lib/ and, for DLLs, bin/, searched by find_package / find_library / find_path
# like the mingw sysroot. Left empty, that is the build of scripts/windows-deps.sh
# (NORB_WINDOWS_DEPS_DIR: <cache>/current, the cache being $NORB_WINDOWS_DEPS_CACHE
# or ~/.cache/norb/windows-deps). A dependency is ON when its root holds it;
# NORB_WINDOWS_<DEP>_DIR is then the root in use.
#
# A subsystem, or one part of it, that needs such a dependency starts with
#   norb_require_windows_dependency(MINIZIP FOR "archive/")
#   if(NOT NORB_HAVE_MINIZIP)
#     return()
#   endif()
# (its tests' CMakeLists test the same variable), which leaves it out of the
# Windows build and says so at configure time.

set(_norb_dep_names ZLIB MINIZIP GIFLIB CURL OPENSSL)
set(_norb_dep_ZLIB "zlib")
set(_norb_dep_MINIZIP "minizip (zip/unzip of zlib's contrib)")
set(_norb_dep_GIFLIB "giflib 5")
set(_norb_dep_CURL "libcurl (headers and its DLL, loaded at run time)")
set(_norb_dep_OPENSSL "OpenSSL (libssl and libcrypto)")
# The file of a root that shows the dependency is there.
set(_norb_dep_file_ZLIB include/zlib.h)
set(_norb_dep_file_MINIZIP include/minizip/zip.h)
set(_norb_dep_file_GIFLIB include/gif_lib.h)
set(_norb_dep_file_CURL bin/libcurl.dll)
set(_norb_dep_file_OPENSSL lib/libssl.a)

if(WIN32)
  if(DEFINED ENV{NORB_WINDOWS_DEPS_CACHE})
    set(_norb_deps_cache $ENV{NORB_WINDOWS_DEPS_CACHE})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_norb_deps_cache $ENV{XDG_CACHE_HOME}/norb/windows-deps)
  else()
    set(_norb_deps_cache $ENV{HOME}/.cache/norb/windows-deps)
  endif()
  set(NORB_WINDOWS_DEPS_DIR ${_norb_deps_cache}/current CACHE PATH
      "Build of scripts/windows-deps.sh: the default root of minizip, giflib and libcurl")
  foreach(dep IN LISTS _norb_dep_names)
    set(NORB_WINDOWS_${dep}_ROOT "" CACHE PATH
        "Folder of a Windows build of ${_norb_dep_${dep}} (include/, lib/, bin/); empty: the default")
    set(_root ${NORB_WINDOWS_${dep}_ROOT})
    if(NOT _root AND NOT dep STREQUAL "ZLIB")
      set(_root ${NORB_WINDOWS_DEPS_DIR})
    endif()
    if(_root AND EXISTS ${_root}/${_norb_dep_file_${dep}})
      list(APPEND CMAKE_FIND_ROOT_PATH ${_root})
      list(APPEND CMAKE_PREFIX_PATH ${_root})
      set(NORB_WINDOWS_${dep}_DIR ${_root})
      set(NORB_HAVE_${dep} ON)
      message(STATUS "norb: ${_norb_dep_${dep}} for Windows from ${_root}")
    else()
      set(NORB_HAVE_${dep} OFF)
    endif()
  endforeach()
  # libz.a rather than zlib1.dll's import library: one DLL fewer beside norb.dll.
  set(ZLIB_USE_STATIC_LIBS ON)
  # OpenSSL goes into norb.dll too; the sockets (net/) cannot do without it.
  if(NOT NORB_HAVE_OPENSSL)
    message(FATAL_ERROR "norb: no Windows build of OpenSSL, which net/ needs: run scripts/windows-deps.sh "
                        "or set -DNORB_WINDOWS_OPENSSL_ROOT=<folder>")
  endif()
  set(OPENSSL_USE_STATIC_LIBS ON)
  set(OPENSSL_ROOT_DIR ${NORB_WINDOWS_OPENSSL_DIR})
  if(NOT NORB_HAVE_ZLIB)
    find_package(ZLIB QUIET)
    set(NORB_HAVE_ZLIB ${ZLIB_FOUND})
    if(ZLIB_FOUND)
      message(STATUS "norb: zlib for Windows: ${ZLIB_LIBRARIES}")
    endif()
  endif()
  foreach(dep IN LISTS _norb_dep_names)
    if(NOT NORB_HAVE_${dep})
      message(STATUS "norb: no Windows build of ${_norb_dep_${dep}}: what needs it is left out "
                     "(scripts/windows-deps.sh or -DNORB_WINDOWS_${dep}_ROOT=<folder> brings it in)")
    endif()
  endforeach()
else()
  foreach(dep IN LISTS _norb_dep_names)
    set(NORB_HAVE_${dep} ON)
  endforeach()
endif()

# norb_require_windows_dependency(<DEP> FOR <what>): sets NORB_HAVE_<DEP> in the
# caller's scope and, when it is OFF, reports that <what> stays out of this build.
function(norb_require_windows_dependency dep)
  cmake_parse_arguments(R "" "FOR" "" ${ARGN})
  if(NOT dep IN_LIST _norb_dep_names)
    message(FATAL_ERROR "norb_require_windows_dependency: unknown dependency ${dep}")
  endif()
  if(NOT NORB_HAVE_${dep})
    message(STATUS "norb: ${R_FOR} left out of the Windows build: it needs ${_norb_dep_${dep}} "
                   "(run scripts/windows-deps.sh or set -DNORB_WINDOWS_${dep}_ROOT)")
  endif()
  set(NORB_HAVE_${dep} ${NORB_HAVE_${dep}} PARENT_SCOPE)
endfunction()

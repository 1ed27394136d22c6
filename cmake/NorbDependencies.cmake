# Third-party libraries on the target platform.
#
# NORB_HAVE_<DEP> (ZLIB, MINIZIP, GIFLIB, CURL) tells whether a subsystem that
# needs <DEP> can be built for this target. On Linux all are ON: each subsystem
# finds its dependency itself (find_package ... REQUIRED), and Debian has them all.
# On Windows only zlib has a build here (libz-mingw-w64-dev); the others are ON
# once -DNORB_WINDOWS_<DEP>_ROOT points at a Windows (x86_64 mingw-w64) build of
# it: a folder with include/, lib/ and, for DLLs, bin/. That folder is searched
# by find_package / find_library / find_path like the mingw sysroot.
#
# A subsystem, or one part of it, that needs such a dependency starts with
#   norb_require_windows_dependency(MINIZIP FOR "archive/")
#   if(NOT NORB_HAVE_MINIZIP)
#     return()
#   endif()
# (its tests' CMakeLists test the same variable), which leaves it out of the
# Windows build and says so at configure time.

set(_norb_dep_names ZLIB MINIZIP GIFLIB CURL)
set(_norb_dep_ZLIB "zlib")
set(_norb_dep_MINIZIP "minizip (zip/unzip of zlib's contrib)")
set(_norb_dep_GIFLIB "giflib 5")
set(_norb_dep_CURL "libcurl (headers and its DLL, loaded at run time)")

if(WIN32)
  foreach(dep IN LISTS _norb_dep_names)
    set(NORB_WINDOWS_${dep}_ROOT "" CACHE PATH
        "Folder of a Windows build of ${_norb_dep_${dep}} (include/, lib/, bin/)")
    if(NORB_WINDOWS_${dep}_ROOT)
      list(APPEND CMAKE_FIND_ROOT_PATH ${NORB_WINDOWS_${dep}_ROOT})
      list(APPEND CMAKE_PREFIX_PATH ${NORB_WINDOWS_${dep}_ROOT})
      set(NORB_HAVE_${dep} ON)
      message(STATUS "norb: ${_norb_dep_${dep}} for Windows from ${NORB_WINDOWS_${dep}_ROOT}")
    else()
      set(NORB_HAVE_${dep} OFF)
    endif()
  endforeach()
  # libz.a rather than zlib1.dll's import library: one DLL fewer beside norb.dll.
  set(ZLIB_USE_STATIC_LIBS ON)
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
                     "(-DNORB_WINDOWS_${dep}_ROOT=<folder> brings it in)")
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
                   "(set -DNORB_WINDOWS_${dep}_ROOT)")
  endif()
  set(NORB_HAVE_${dep} ${NORB_HAVE_${dep}} PARENT_SCOPE)
endfunction()

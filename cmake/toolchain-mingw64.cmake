# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model:
# std::thread and std::mutex need it), run under Wine. norb.dll is built with it:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# and it is installed beside norb's CMake package, for programs that use norb.dll:
#   cmake -S app -B build-app -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/norb/toolchain-mingw64.cmake \
#         -DCMAKE_PREFIX_PATH=<prefix>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORB_MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 sysroot (zlib: libz-mingw-w64-dev)
# and from the folders named in CMAKE_PREFIX_PATH (the variable or the
# environment's), where an installed norb.dll lies; never from the host's
# folders. Build tools come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NORB_MINGW_TRIPLET})
file(TO_CMAKE_PATH "$ENV{CMAKE_PREFIX_PATH}" _norb_env_prefix_path)
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH} ${_norb_env_prefix_path})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and DLLs link libgcc, libstdc++ and winpthread statically, as
# norb.dll does: they then import system DLLs only (and norb.dll), and need no
# DLL of the compiler beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# norb's own test programs run under Wine (cmake/NorbWindows.cmake finds it,
# -DNORB_WINE=... names another), wrapped with a prefix kept in the build
# folder. Another runner can be given with -DCMAKE_CROSSCOMPILING_EMULATOR=...

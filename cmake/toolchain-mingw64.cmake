# Cross build of norb.dll for 64-bit Windows with Debian's mingw-w64 (posix thread
# model: std::thread and std::mutex need it), run under Wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORB_MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 sysroot (zlib: libz-mingw-w64-dev);
# build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NORB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine (cmake/NorbWindows.cmake finds it, -DNORB_WINE=...
# names another), wrapped with a prefix kept in the build folder. Another runner
# can be given with -DCMAKE_CROSSCOMPILING_EMULATOR=...

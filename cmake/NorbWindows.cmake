# Settings of the Windows build (mingw-w64).

# The C runtime's printf family as C99 has it (%lld, %zu, %Lf, two-digit
# exponents), for the formatting engine's per-conversion snprintf calls.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# Debug information as DWARF 4: the dbghelp of Wine 8 (and the stack walker on top
# of it) reads no DWARF 5, which is gcc 12's default.
add_compile_options($<$<OR:$<CONFIG:Debug>,$<CONFIG:RelWithDebInfo>>:-gdwarf-4>)

# libgcc, libstdc++ and winpthread are linked into norb.dll and into every
# program, so that they need nothing beside the system DLLs (KERNEL32, msvcrt).
add_link_options(-static)

# Programs and norb.dll in one folder: Windows finds a DLL next to the program.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Test programs run under Wine, in a prefix that lives in this build folder.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(NORB_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NORB_WINE)
    get_filename_component(_wine_dir ${NORB_WINE} DIRECTORY)
    find_program(NORB_WINESERVER NAMES wineserver wineserver64 PATHS ${_wine_dir} /usr/lib/wine
                 NO_CMAKE_FIND_ROOT_PATH)
    set(NORB_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE @ONLY)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
    message(STATUS "norb: Windows programs run under ${NORB_WINE} (prefix ${NORB_WINEPREFIX})")
  else()
    message(STATUS "norb: no Wine found; the Windows tests are built but cannot run here")
  endif()
endif()

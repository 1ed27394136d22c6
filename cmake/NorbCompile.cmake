# Compiler settings shared by the library, its tests, benchmarks and tools.

function(norb_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
  # The lock annotations of include/norb/thread_safety.h are checked by clang only.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
endfunction()

# norb_add_program(<name> <internal> <sources...>): a suite or benchmark program over
# norb, or over the static norb_testlib when <internal> is true, so that it can reach
# norb::detail pieces; it includes by paths from the root of the tree.
function(norb_add_program name internal)
  add_executable(${name} ${ARGN})
  if(internal)
    target_link_libraries(${name} PRIVATE norb_testlib)
  else()
    target_link_libraries(${name} PRIVATE norb)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  norb_warnings(${name})
endfunction()

if(NORB_BUILD_FUZZ)
  if(NOT NORB_SANITIZE)
    set(NORB_SANITIZE "address,undefined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NORB_SANITIZE)
  string(REPLACE "," ";" _norb_sanitizers "${NORB_SANITIZE}")
  set(_norb_san_flags "-fsanitize=${NORB_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _norb_sanitizers)
    list(APPEND _norb_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_norb_san_flags})
  add_link_options("-fsanitize=${NORB_SANITIZE}")
endif()

# Coverage: clang's source-based counters, updated atomically (threads) and kept in a mapped
# file as they change (continuous mode, with %c in LLVM_PROFILE_FILE), so that a process that
# dies by a signal or by _exit still counts.
if(NORB_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "NORB_COVERAGE needs clang")
  endif()
  add_compile_options(-fprofile-instr-generate -fcoverage-mapping -fprofile-update=atomic
                      "SHELL:-mllvm -runtime-counter-relocation")
  add_link_options(-fprofile-instr-generate)
endif()

# norb_add_test(NAME <name> SOURCES <files...> [INTERNAL] [HOST_SERVICE] [LIBS <libs...>]
#               [LABELS <labels...>])
# One CTest entry per GoogleTest executable. INTERNAL links the static build so
# that a suite can reach norb::detail pieces. HOST_SERVICE: the suite runs
# programs of the Linux host (tests/host_service.h); on Windows it then runs
# under tests/host_service.py, which serves them beside the Wine process. The
# label "thread" marks suites that the ThreadSanitizer pass runs;
# norb_thread_suite() adds what such a suite runs to the target
# norb_thread_tests, so that pass builds only those.
#
# On Linux GoogleTest is Debian's (find_package). The Windows build compiles it
# from the sources Debian's googletest package installs, with the same compiler,
# and runs the suites under the cross-compiling emulator (Wine).

find_package(Threads REQUIRED)
find_program(NORB_HOST_PYTHON NAMES python3 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(WIN32)
  set(NORB_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMakeLists names the targets GTest::gtest, GTest::gmock, GTest::gtest_main.
  add_subdirectory(${NORB_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

add_custom_target(norb_thread_tests)
function(norb_thread_suite labels)  # labels, targets the suite runs...
  if("thread" IN_LIST labels)
    add_dependencies(norb_thread_tests ${ARGN})
  endif()
endfunction()

# The longest suites start first, so that none of them is still running alone at the end
# (on a fresh build CTest knows nothing of how long a suite takes).
set(NORB_LONG_SUITES tool_fetch test_archive_large_file test_stress_http test_http_file_client
    test_stress_remotefile test_stress_hostile_peers test_stress_socket_churn test_remotefile_service
    test_system_large_file test_net_client_server tool_remote)
function(norb_schedule_test name)
  if(name IN_LIST NORB_LONG_SUITES)
    set_tests_properties(${name} PROPERTIES COST 1000)
  endif()
endfunction()

function(norb_add_test)
  cmake_parse_arguments(T "INTERNAL;HOST_SERVICE" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  norb_add_program(${T_NAME} "${T_INTERNAL}" ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads ${T_LIBS})
  if(WIN32)
    # Narrow text in the tests is UTF-8 on both platforms.
    norb_utf8_code_page(${T_NAME})
  endif()
  if(T_HOST_SERVICE)
    target_link_libraries(${T_NAME} PRIVATE norb_host_service)
  endif()
  if(T_HOST_SERVICE AND WIN32)
    add_test(NAME ${T_NAME} COMMAND ${NORB_HOST_PYTHON} ${PROJECT_SOURCE_DIR}/tests/host_service.py
             ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${T_NAME}> --gtest_brief=1)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
  norb_schedule_test(${T_NAME})
  norb_thread_suite("${T_LABELS}" ${T_NAME})
endfunction()

# norb_fault_suite(<name>): the suite <name> runs with the fault-injection library
# (tests/fault_injection) preloaded, which it drives through tests/fault_injection/
# fault_injection.h. Linux only: the library works by LD_PRELOAD.
function(norb_fault_suite name)
  target_compile_definitions(${name} PRIVATE NORB_FAULT_LIBRARY="$<TARGET_FILE:norb_fault_injection>")
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${name} norb_fault_injection)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:norb_fault_injection>")
endfunction()

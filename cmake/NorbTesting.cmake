# norb_add_test(NAME <name> SOURCES <files...> [INTERNAL] [LIBS <libs...>] [LABELS <labels...>])
# One CTest entry per GoogleTest executable. INTERNAL links the static build so
# that a suite can reach norb::detail pieces. The label "thread" marks suites
# that the ThreadSanitizer pass runs.

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(norb_add_test)
  cmake_parse_arguments(T "INTERNAL" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_INTERNAL)
    set(_lib norb_testlib)
  else()
    set(_lib norb)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${_lib} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  norb_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()

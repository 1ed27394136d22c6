# norb_utf8_code_page(<target>): the Windows program <target> asks for UTF-8 as
# its active code page (Windows 10 1903 and later, and Wine), so that narrow
# text, norb's included, is UTF-8 there as on POSIX. An application manifest
# with activeCodePage UTF-8, embedded as the program's manifest resource with
# the resource compiler (windres). Elsewhere narrow text is UTF-8 already and
# the call does nothing. norb's build uses it for its programs; the installed
# CMake package (norbConfig.cmake) offers it to consumers after find_package(norb).

function(norb_utf8_code_page target)
  if(NOT WIN32)
    return()
  endif()
  # Resource 1 of type 24 (RT_MANIFEST) is the manifest Windows reads when it
  # starts the program.
  set(_rc ${CMAKE_BINARY_DIR}/norb-utf8-acp.rc)
  file(CONFIGURE OUTPUT ${_rc}
       CONTENT "1 24 \"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/utf8-acp.manifest\"\n")
  target_sources(${target} PRIVATE ${_rc})
endfunction()

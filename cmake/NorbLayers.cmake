# The library is made of layers, one object library per folder, each declared
# with the layers it builds on. A layer compiles against an include view of its
# own: a folder of the build tree holding links to its source folder and to the
# folders of the layers below it, and nothing else. With that view and include/
# (the public headers) as its only include paths, an include from a layer that
# it does not build on is "file not found".

set(NORB_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layer-views)

# norb_layer(<name> [FOLDER <folder>] [DEPENDS <layers...>]): the object library
# norb_<name> for the sources of <folder> (default <name>), which may include
# from the folders of the layers it DEPENDS on, and of theirs.
function(norb_layer name)
  cmake_parse_arguments(L "" "FOLDER" "DEPENDS" ${ARGN})
  if(NOT L_FOLDER)
    set(L_FOLDER ${name})
  endif()
  set(_target norb_${name})
  add_library(${_target} OBJECT)
  set_target_properties(${_target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${_target} PRIVATE NORB_BUILDING)
  if(NORB_STATIC)
    target_compile_definitions(${_target} PUBLIC NORB_STATIC)
  endif()
  norb_warnings(${_target})

  # Its folders: its own and those its dependencies may include.
  set(_folders ${L_FOLDER})
  foreach(dep IN LISTS L_DEPENDS)
    if(NOT TARGET norb_${dep})
      message(FATAL_ERROR "layer ${name} builds on ${dep}, which is not declared below it")
    endif()
    get_target_property(_dep_folders norb_${dep} NORB_LAYER_FOLDERS)
    list(APPEND _folders ${_dep_folders})
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  set_target_properties(${_target} PROPERTIES NORB_LAYER_FOLDERS "${_folders}")

  # A folder inside another layer's folder (net/remotefile) is reached through
  # that folder's link, so the view links top folders only.
  set(_view ${NORB_LAYER_VIEWS}/${name})
  file(REMOVE_RECURSE ${_view})
  file(MAKE_DIRECTORY ${_view})
  set(_tops "")
  foreach(folder IN LISTS _folders)
    string(REGEX REPLACE "/.*" "" _top ${folder})
    list(APPEND _tops ${_top})
  endforeach()
  list(REMOVE_DUPLICATES _tops)
  foreach(top IN LISTS _tops)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${top} ${_view}/${top} SYMBOLIC)
  endforeach()
  target_include_directories(${_target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    PRIVATE ${_view})

  set_property(GLOBAL APPEND PROPERTY NORB_LAYERS ${name})
  set_property(GLOBAL PROPERTY NORB_LAYER_FOLDER_${name} ${L_FOLDER})
endfunction()

# norb_layer_targets(<out>): the object libraries of every declared layer.
function(norb_layer_targets out)
  get_property(_layers GLOBAL PROPERTY NORB_LAYERS)
  list(TRANSFORM _layers PREPEND norb_)
  set(${out} ${_layers} PARENT_SCOPE)
endfunction()

# norb_add_layer_folders(): below the current folder, the folder of every
# layer (bottom first) that has a CMakeLists.txt: the sources of the library,
# and the suites, benchmarks and fuzz targets that mirror them.
function(norb_add_layer_folders)
  get_property(_layers GLOBAL PROPERTY NORB_LAYERS)
  foreach(layer IN LISTS _layers)
    get_property(_folder GLOBAL PROPERTY NORB_LAYER_FOLDER_${layer})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/CMakeLists.txt)
      add_subdirectory(${_folder})
    endif()
  endforeach()
endfunction()

# norb_layer_include_test(<layer> <header> ACCEPTED|REJECTED): a CTest case that
# compiles a file holding only `#include "<header>"` with the flags and include
# view of layer <layer> and expects the include to be found (ACCEPTED) or to be
# "file not found" (REJECTED). The build tree is built from one case at a time.
function(norb_layer_include_test layer header expect)
  string(MAKE_C_IDENTIFIER "${layer}_${header}" _id)
  set(_target norb_layer_include_${_id})
  set(_source ${CMAKE_CURRENT_BINARY_DIR}/${_id}.cpp)
  file(CONFIGURE OUTPUT ${_source} CONTENT "#include \"${header}\"\n")
  add_library(${_target} OBJECT EXCLUDE_FROM_ALL ${_source})
  foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${_target} PROPERTY ${prop} $<TARGET_PROPERTY:norb_${layer},${prop}>)
  endforeach()
  set(_test layer_include_${_id})
  add_test(NAME ${_test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --config $<CONFIG> --target ${_target})
  set_tests_properties(${_test} PROPERTIES LABELS layers RESOURCE_LOCK norb_build_tree TIMEOUT 300)
  if(expect STREQUAL "REJECTED")
    # gcc: "x.h: No such file or directory", clang: "'x.h' file not found".
    string(REPLACE "." "\\." _pattern "${header}")
    set_tests_properties(${_test} PROPERTIES
      PASS_REGULAR_EXPRESSION "${_pattern}'?:? (No such file or directory|file not found)")
  elseif(NOT expect STREQUAL "ACCEPTED")
    message(FATAL_ERROR "norb_layer_include_test: ${expect} is neither ACCEPTED nor REJECTED")
  endif()
endfunction()

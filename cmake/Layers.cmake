# Every source folder is one library made of the .cpp files directly in it, so adding
# a file needs no edit here; a sub-folder with its own CMakeLists.txt is a library of
# its own, linked only downwards. RECURSIVE takes the files of the sub-folders without
# a CMakeLists.txt too (sub-folders by concern inside one layer, such as sim/'s models
# by peripheral family or framework/'s bus, tasks and errors).
#
# WHOLE_ARCHIVE: every object file of the library is linked, also those that nothing
# references by name (files whose static initialisers register something). The
# archive is then ${name}_archive and ${name} links it whole.
#
# Headers are included as "folder/File.h", relative to application/source for the
# application and to the source root for the rest. A library sees its own headers and
# those of the libraries it links, no others: its include folder is one of its own in
# the build tree (layers/<name>), holding a link to each of its headers under its
# include name, and it passes that folder on to the libraries above it. An include of
# a layer that is not below does not compile. A library's headers are all those below
# its folder, except those of a sub-folder that is a library of its own. Before a
# library compiles, CheckIncludes.cmake refuses the includes that a compiler finds
# beside the including file, where no include folder limits them.
function(controller_layer_headers name out)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(base ${CMAKE_SOURCE_DIR})
  string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/application/source/" at)
  if(at EQUAL 0)
    set(base ${CMAKE_SOURCE_DIR}/application/source)
  endif()
  file(RELATIVE_PATH prefix ${base} ${dir})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.h)
  file(GLOB_RECURSE own_libraries RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  foreach(lists ${own_libraries})
    get_filename_component(sub ${lists} DIRECTORY)
    list(FILTER headers EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  foreach(header ${headers})
    get_filename_component(folder ${root}/${prefix}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${dir}/${header} ${root}/${prefix}/${header} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root})
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(controller_library name)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE;RECURSIVE" "" "DEPS" ${ARGN})
  controller_layer_headers(${name} include_folder)
  if(ARG_RECURSIVE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    # A sub-folder with a CMakeLists.txt of its own is another library.
    file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(list ${own_lists})
      get_filename_component(folder ${list} DIRECTORY)
      list(FILTER sources EXCLUDE REGEX "^${folder}/")
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(sources AND ARG_WHOLE_ARCHIVE)
    add_library(${name}_archive STATIC ${sources})
    target_include_directories(${name}_archive PUBLIC ${include_folder})
    target_link_libraries(${name}_archive PUBLIC ${ARG_DEPS})
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_folder})
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>" ${ARG_DEPS})
  elseif(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${include_folder})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_folder})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(sources)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
    string(REPLACE ";" "\n" lines "${sources}")
    file(CONFIGURE OUTPUT ${list} CONTENT "${lines}\n")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DFILES=${list} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
      DEPENDS ${sources} ${list} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
      COMMENT "Checking the includes of ${name}" VERBATIM)
    add_custom_target(${name}_includes DEPENDS ${stamp})
    if(ARG_WHOLE_ARCHIVE)
      add_dependencies(${name}_archive ${name}_includes)
    else()
      add_dependencies(${name} ${name}_includes)
    endif()
  endif()
endfunction()

# One test program per source folder, from every *Test.cpp below the test folder;
# gtest_discover_tests runs each test in a process of its own.
function(controller_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

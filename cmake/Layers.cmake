# Every source folder is one library made of the .cpp files directly in it, so adding
# a file needs no edit here; a sub-folder with its own CMakeLists.txt is a library of
# its own, linked only downwards. RECURSIVE takes the sub-folders' files too (sim/,
# whose models by peripheral family form one layer).
#
# WHOLE_ARCHIVE: every object file of the library is linked, also those that nothing
# references by name (files whose static initialisers register something). The
# archive is then ${name}_archive and ${name} links it whole.
function(controller_library name)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE;RECURSIVE" "" "DEPS" ${ARGN})
  if(ARG_RECURSIVE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(sources AND ARG_WHOLE_ARCHIVE)
    add_library(${name}_archive STATIC ${sources})
    target_include_directories(${name}_archive PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/application/source)
    target_link_libraries(${name}_archive PUBLIC ${ARG_DEPS})
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>")
  elseif(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/application/source)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/application/source)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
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

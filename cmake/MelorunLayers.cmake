# melorun_layer(<target> <folder> <deps...>): a static library of every .cpp under
# <folder> (the other system's sub-folders left out), linked PUBLIC to <deps>.
function(melorun_layer target folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "/linux/")
  else()
    list(FILTER srcs EXCLUDE REGEX "/windows/")
  endif()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

# melorun_test(<name> <folder>): one GoogleTest program of every .cpp in tests/<folder>.
function(melorun_test name folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/main/test_main.cpp)
  target_link_libraries(${name} PRIVATE melorun_testsupport ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${MELORUN_TEST_TIMEOUT})
endfunction()

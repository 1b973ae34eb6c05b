# Helpers shared by every part of the tree.

# velmora_add_test(NAME SOURCES... LIBS...)
# One GoogleTest executable per part; ctest runs it as one test so the suite stays
# cheap to start. Tests run from the source tree root so relative data paths work.
function(velmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data"
    VELMORA_PLUGIN_DIR="${VELMORA_PLUGIN_DIR}"
    VELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VELMORA_PLUGIN_PATH=${VELMORA_PLUGIN_DIR}")
endfunction()

# velmora_add_plugin(Name SOURCES... [LIBS...])
# A deliverable: an object library that its tests link, and a MODULE library
# lib<Name>.so in the plug-in folder that the host loads with dlopen.
function(velmora_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  string(TOLOWER ${name} lower)
  add_library(${lower}_objects OBJECT ${ARG_SOURCES})
  target_link_libraries(${lower}_objects PUBLIC velmora_framework ${ARG_LIBS})
  target_include_directories(${lower}_objects PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  add_library(${name} MODULE $<TARGET_OBJECTS:${lower}_objects>)
  target_link_libraries(${name} PRIVATE velmora_framework ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VELMORA_PLUGIN_DIR}
    PREFIX "lib")
endfunction()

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

# velmora_add_fuzz_target(NAME SOURCES... LIBS... CORPUS dir [INCLUDES dirs...])
# A fuzz target: one LLVMFuzzerTestOneInput over one kind of input, with its seed
# corpus in the tree.
# - Fuzz preset (clang): NAME links libFuzzer; every library is instrumented too (top
#   level CMakeLists), so coverage reaches the code under test, not only the harness.
#   `make fuzz` runs each one for a while (tools/fuzz).
# - Every other build (gcc, CI): NAME links a small driver that feeds each file of
#   the corpus to the same function once, and ctest runs it, so an input that once
#   passed and now crashes, trips a sanitizer or raises fails the suite.
function(velmora_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_TARGET_NAMES ${name})
  if(VELMORA_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_TARGETS "${name}=${ARG_CORPUS}")
    if(NOT TARGET fuzz_targets)
      add_custom_target(fuzz_targets)
    endif()
    add_dependencies(fuzz_targets ${name})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/host/testing/src/fuzz_replay_main.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${ARG_CORPUS} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# velmora_linked_targets(OUT TARGETS...)
# The targets given and every target of this project they link, directly or through
# one another (imported targets, the system's libraries, aside).
function(velmora_linked_targets out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} LINK_LIBRARIES)
    get_target_property(interface_links ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT TARGET "${link}")
        continue()
      endif()
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# velmora_add_clang_syntax_test()
# `make fuzz` builds the fuzz targets with clang, which CI does not otherwise run: this
# ctest test has clang++ check every source of the fuzz targets and of the libraries
# they link, syntax only, with the flags of this build (tools/clang-syntax-check), so
# code that only gcc accepts fails the suite rather than the next fuzzing campaign.
# Call it after every target is defined.
function(velmora_add_clang_syntax_test)
  get_property(fuzz_targets GLOBAL PROPERTY VELMORA_FUZZ_TARGET_NAMES)
  velmora_linked_targets(checked ${fuzz_targets})
  list(JOIN checked "\n" listing)
  file(WRITE ${CMAKE_BINARY_DIR}/clang_syntax_targets.txt "${listing}\n")
  add_test(NAME fuzz_targets_compile_with_clang
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/clang-syntax-check
                   ${CMAKE_BINARY_DIR}/compile_commands.json ${CMAKE_BINARY_DIR}/clang_syntax_targets.txt
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  # It runs two compilers at a time.
  set_tests_properties(fuzz_targets_compile_with_clang PROPERTIES PROCESSORS 2 TIMEOUT 1200)
endfunction()

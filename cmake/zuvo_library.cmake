# How long each fuzz target runs from its seeds in a test run. The committed seeds, kept minimal
# with libFuzzer's -merge=1, carry the coverage found so far: a run replays all of them first, so
# a short one still starts from there, and a longer one may be asked for.
set(ZUVO_FUZZ_SECONDS 3 CACHE STRING "Seconds each fuzz target runs in a test run")

# A fuzz target built from one source against `library`, and its test. Committed seeds, where the
# target has them, are only read; what a run finds goes to a corpus of the build's own.
function(zuvo_fuzzer source library)
  get_filename_component(stem "${source}" NAME_WE)
  get_filename_component(fuzzer_dir "${source}" DIRECTORY)
  add_executable(fuzz_${stem} "${source}")
  target_link_libraries(fuzz_${stem} PRIVATE ${library})
  target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
  # Most of a fuzz target's own compile is reading the JSON header, which the libraries' precompiled
  # header holds already.
  zuvo_precompiled_headers(fuzz_${stem} LIBRARY "")
  set(seed_arguments "")
  if(IS_DIRECTORY "${fuzzer_dir}/seeds/${stem}")
    set(corpus "${CMAKE_BINARY_DIR}/fuzz-corpus/${stem}")
    file(MAKE_DIRECTORY "${corpus}")
    set(seed_arguments "${corpus}" "${fuzzer_dir}/seeds/${stem}")
  endif()
  add_test(NAME fuzz_${stem} COMMAND fuzz_${stem} -max_total_time=${ZUVO_FUZZ_SECONDS} -rss_limit_mb=4096
           -print_final_stats=0 ${seed_arguments})
  set_tests_properties(fuzz_${stem} PROPERTIES LABELS fuzz TIMEOUT 120)
  add_dependencies(zuvo_fuzzers fuzz_${stem})
endfunction()
if(ZUVO_FUZZ)
  # Every fuzz target, for a build that also holds test programs and wants only these of them.
  add_custom_target(zuvo_fuzzers)
endif()

# Compiles a target's sources a batch at a time: the headers are parsed, and the templates and
# inline functions they share instantiated and optimised, once per batch instead of once per file,
# which more than halves a clean build. Files of a batch share one translation unit, so file-local
# names must be unique within their namespace (the compiler refuses most clashes), and g++ takes the
# files' unnamed-namespace types for a header's. A file that includes X11 (or GDK's X11 part) is
# compiled alone, as its macros (None, Status, Bool) would rewrite the files after it, and so is
# one that includes simdjson's single header, which alone takes seconds to read.
function(zuvo_unity_batches target batch_size)
  if(NOT ZUVO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(source IN LISTS ARGN)
    file(STRINGS "${source}" alone_includes REGEX "^#include <(X11/|gdk/gdkx.h|simdjson.h)")
    if(alone_includes)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Precompiled headers: one for the libraries and one for the test programs, each made once by
# the first target of its kind and reused by the others (a header costs as much to precompile as a
# few batches spend parsing it). A target with headers of its own (`own`) makes its own.
set(ZUVO_LIBRARY_PCH <nlohmann/json.hpp> <string> <string_view> <vector> <expected> <optional>)
set(ZUVO_TEST_PCH ${ZUVO_LIBRARY_PCH} <gtest/gtest.h> <gmock/gmock.h> <boost/asio/awaitable.hpp>
    <boost/asio/co_spawn.hpp> <boost/asio/use_awaitable.hpp>)
function(zuvo_precompiled_headers target kind own)
  if(own)
    target_precompile_headers(${target} PRIVATE ${own})
    return()
  endif()
  get_property(owner GLOBAL PROPERTY ZUVO_${kind}_PCH_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ZUVO_${kind}_PCH})
    set_property(GLOBAL PROPERTY ZUVO_${kind}_PCH_OWNER ${target})
  endif()
endfunction()

# One library target per folder. Sources are every .cpp below the folder except those under
# tests/, fuzz/ and files named main.cpp; tests/*.cpp below the folder form one GoogleTest
# executable per target; fuzz/*.cpp each become a libFuzzer program when ZUVO_FUZZ is on (beside
# the tests when ZUVO_TESTS is on too).
#
#   zuvo_library(NAME zuvo_core DIRECTORY core LINK ... TEST_LINK ... PCH ... EXCLUDE regex)
#
# EXCLUDE leaves out every file whose path below the folder matches the regular expression; ONLY
# keeps just the files whose path matches it, for a library of a few files of a larger folder.
# PCH gives the target a precompiled header of its own; without it, the target shares the
# project's one (see zuvo_precompiled_headers).
function(zuvo_library)
  cmake_parse_arguments(ARG "" "NAME;DIRECTORY;EXCLUDE;ONLY" "LINK;TEST_LINK;PCH" ${ARGN})
  set(dir "${CMAKE_SOURCE_DIR}/${ARG_DIRECTORY}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(sources "")
  set(tests "")
  set(fuzzers "")
  foreach(source IN LISTS all_sources)
    file(RELATIVE_PATH relative "${dir}" "${source}")
    if(ARG_EXCLUDE AND relative MATCHES "${ARG_EXCLUDE}")
      continue()
    endif()
    if(ARG_ONLY AND NOT relative MATCHES "${ARG_ONLY}")
      continue()
    endif()
    if(relative MATCHES "(^|/)tests/")
      list(APPEND tests "${source}")
    elseif(relative MATCHES "(^|/)fuzz/")
      list(APPEND fuzzers "${source}")
    elseif(NOT relative MATCHES "(^|/)main\\.cpp$")
      list(APPEND sources "${source}")
    endif()
  endforeach()

  add_library(${ARG_NAME} STATIC ${sources})
  zuvo_unity_batches(${ARG_NAME} ${ZUVO_UNITY_BATCH_SIZE} ${sources})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINK})
  target_compile_definitions(
    ${ARG_NAME} PUBLIC ZUVO_VERSION="${PROJECT_VERSION}" ZUVO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                       ZUVO_VERSION_MINOR=${PROJECT_VERSION_MINOR} ZUVO_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  zuvo_precompiled_headers(${ARG_NAME} LIBRARY "${ARG_PCH}")
  if(ZUVO_FUZZ)
    foreach(fuzzer IN LISTS fuzzers)
      get_filename_component(fuzzer_dir "${fuzzer}" DIRECTORY)
      get_filename_component(stem "${fuzzer}" NAME_WE)
      if(NOT IS_DIRECTORY "${fuzzer_dir}/seeds/${stem}")
        message(FATAL_ERROR "The fuzz target ${stem} has no seeds in ${fuzzer_dir}/seeds/${stem}")
      endif()
      zuvo_fuzzer("${fuzzer}" ${ARG_NAME})
    endforeach()
    # A fuzz build with tests (scripts/test-sanitized) builds the libraries once for both.
    if(NOT ZUVO_TESTS)
      return()
    endif()
  endif()

  if(ZUVO_TESTS AND tests)
    add_executable(${ARG_NAME}_tests ${tests})
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_TEST_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${ARG_NAME}_tests PRIVATE
      ZUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ZUVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
      ZUVO_SHARED_TESTDATA="${ZUVO_SHARED_TESTDATA}")
    zuvo_precompiled_headers(${ARG_NAME}_tests TEST "")
    # Tests measure nothing, so their own code is not optimised; what they call in the libraries is.
    target_compile_options(${ARG_NAME}_tests PRIVATE -O0)
    zuvo_unity_batches(${ARG_NAME}_tests ${ZUVO_UNITY_BATCH_SIZE} ${tests})
    gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()
endfunction()

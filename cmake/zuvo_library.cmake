# One library target per folder. Sources are every .cpp below the folder except those under
# tests/, fuzz/ and files named main.cpp; tests/*.cpp below the folder form one GoogleTest
# executable per target; fuzz/*.cpp each become a libFuzzer program when ZUVO_FUZZ is on.
#
#   zuvo_library(NAME zuvo_core DIRECTORY core LINK ... TEST_LINK ... PCH ... EXCLUDE regex)
#
# EXCLUDE leaves out every file whose path below the folder matches the regular expression.
function(zuvo_library)
  cmake_parse_arguments(ARG "" "NAME;DIRECTORY;EXCLUDE" "LINK;TEST_LINK;PCH" ${ARGN})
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
    if(relative MATCHES "(^|/)tests/")
      list(APPEND tests "${source}")
    elseif(relative MATCHES "(^|/)fuzz/")
      list(APPEND fuzzers "${source}")
    elseif(NOT relative MATCHES "(^|/)main\\.cpp$")
      list(APPEND sources "${source}")
    endif()
  endforeach()

  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINK})
  target_compile_definitions(
    ${ARG_NAME} PUBLIC ZUVO_VERSION="${PROJECT_VERSION}" ZUVO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                       ZUVO_VERSION_MINOR=${PROJECT_VERSION_MINOR} ZUVO_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  if(ARG_PCH)
    target_precompile_headers(${ARG_NAME} PRIVATE ${ARG_PCH})
  endif()
  if(ZUVO_FUZZ)
    target_compile_options(${ARG_NAME} PUBLIC -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${ARG_NAME} PUBLIC -fsanitize=address,undefined)
    foreach(fuzzer IN LISTS fuzzers)
      get_filename_component(stem "${fuzzer}" NAME_WE)
      add_executable(fuzz_${stem} "${fuzzer}")
      target_link_libraries(fuzz_${stem} PRIVATE ${ARG_NAME})
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      # Each target starts from its committed seeds (valid and near-valid inputs), which are only
      # read; what the run finds goes to a corpus of the build's own.
      get_filename_component(fuzzer_dir "${fuzzer}" DIRECTORY)
      set(seeds "${fuzzer_dir}/seeds/${stem}")
      if(NOT IS_DIRECTORY "${seeds}")
        message(FATAL_ERROR "The fuzz target ${stem} has no seeds in ${seeds}")
      endif()
      set(corpus "${CMAKE_BINARY_DIR}/fuzz-corpus/${stem}")
      file(MAKE_DIRECTORY "${corpus}")
      add_test(NAME fuzz_${stem}
               COMMAND fuzz_${stem} -max_total_time=20 -rss_limit_mb=4096 -print_final_stats=0 "${corpus}" "${seeds}")
      set_tests_properties(fuzz_${stem} PROPERTIES LABELS fuzz TIMEOUT 120)
    endforeach()
    return()
  endif()

  if(ZUVO_TESTS AND tests)
    add_executable(${ARG_NAME}_tests ${tests})
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_TEST_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${ARG_NAME}_tests PRIVATE
      ZUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ZUVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
      ZUVO_SHARED_TESTDATA="${ZUVO_SHARED_TESTDATA}")
    if(ARG_PCH)
      target_precompile_headers(${ARG_NAME}_tests PRIVATE ${ARG_PCH} <gtest/gtest.h>)
    endif()
    # Tests measure nothing, so they are optimised lightly, and compiled a few files at a time,
    # which parses the shared headers and instantiates the shared templates once per batch.
    # A batch includes its files, so g++ sees the tests' own unnamed-namespace types as coming from
    # a header, which is what a batch is; and at -O1 g++ 12 takes optional strings for
    # uninitialised, as it does under the sanitizers.
    target_compile_options(${ARG_NAME}_tests PRIVATE -O1 -Wno-subobject-linkage -Wno-maybe-uninitialized)
    set_target_properties(${ARG_NAME}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    gtest_discover_tests(${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()
endfunction()

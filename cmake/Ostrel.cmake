# Shared target helpers: one library per folder, its sources are the folder.

set(OSTREL_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic)
# GCC 12's optimiser reports std::string concatenation ("." + name) as an overlapping memcpy and
# copies of std::optional<std::string> as uninitialised: false reports from inlined library code
# that bury real ones in the release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND OSTREL_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()

# ostrel_library(NAME <target> [SOURCES <files>...] [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Compiles every *.cpp / *.c of the calling folder (not its subfolders), or the SOURCES given (a folder
# that holds several libraries).
function(ostrel_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
    set(hdrs "")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(srcs)
    add_library(${A_NAME} STATIC ${srcs} ${hdrs})
    target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    target_compile_options(${A_NAME} PRIVATE ${OSTREL_WARNINGS})
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    set_target_properties(${A_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
endfunction()

# ostrel_test(NAME <exe> DEPS <targets>... [LABELS <labels>...] [RESOURCE_LOCK <name>]) — every *.cpp of
# the calling folder, GoogleTest. Tests that keep real time (players, sound devices, the window playing)
# and the exports whose parallel encoders would starve them share RESOURCE_LOCK realtime, so ctest never
# runs two of them at once; they also carry the label "realtime".
function(ostrel_test)
  cmake_parse_arguments(A "" "NAME;RESOURCE_LOCK" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  target_compile_options(${A_NAME} PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${A_NAME} PRIVATE
    OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(lock_properties "")
  if(A_RESOURCE_LOCK)
    set(lock_properties RESOURCE_LOCK "${A_RESOURCE_LOCK}")
    list(APPEND A_LABELS "${A_RESOURCE_LOCK}")
  endif()
  # The discovered tests' properties travel as one flat list of name-value pairs, which would split a
  # list of labels: several labels become one ("movieplayer,realtime"), which `ctest -L` matches by
  # either name.
  list(JOIN A_LABELS "," A_LABELS)
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock_properties}
    LABELS "${A_LABELS}")
endfunction()

# ostrel_fuzzer(NAME fuzz_<what> SOURCES <files> DEPS <targets>) — a libFuzzer target; seeds in
# tests/fuzz/seeds/<what>/. Built by the "fuzz" preset, run by scripts/fuzz.sh.
if(OSTREL_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(ostrel_fuzzer)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${A_NAME})
endfunction()

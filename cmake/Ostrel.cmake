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

# One gtest_discover_tests call of ostrel_test: the tests of `exe` that `filter` picks (all when empty).
function(ostrel_discover_tests exe filter labels lock)
  set(pick "")
  if(filter)
    set(pick TEST_FILTER "${filter}")
  endif()
  set(lock_property "")
  if(lock)
    set(lock_property RESOURCE_LOCK "${lock}")
  endif()
  # The discovered tests' properties travel as one flat list of name-value pairs, which would split a
  # list of labels: several labels become one ("movieplayer,realtime"), which `ctest -L` matches by
  # either name.
  list(REMOVE_ITEM labels "")
  list(JOIN labels "," joined)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 ${pick}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock_property} LABELS "${joined}")
endfunction()

# ostrel_test(NAME <exe> DEPS <targets>... [LABELS <labels>...] [RESOURCE_LOCK <name> [LOCKED <filter>]]
#             [THREADS | TSAN_TESTS <filter>])
# — every *.cpp of the calling folder, GoogleTest. Tests that keep real time (players, sound devices, the
# window playing) and the exports whose parallel encoders would starve them share RESOURCE_LOCK realtime,
# so ctest never runs two of them at once; they also carry the label "realtime". LOCKED (a --gtest_filter
# pattern) narrows the lock to those tests of the executable: the others run beside anything.
# THREADS marks an executable whose tests start threads: they carry the label "threads", and the target
# threaded_tests builds it for the ThreadSanitizer build (tsan preset), which runs only those tests.
# TSAN_TESTS does the same for the tests its filter picks (the rest are too slow under the sanitizer).
function(ostrel_test)
  cmake_parse_arguments(A "THREADS" "NAME;RESOURCE_LOCK;LOCKED;TSAN_TESTS" "DEPS;LABELS" ${ARGN})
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
  if(A_THREADS OR A_TSAN_TESTS)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${A_NAME})
  endif()
  set(threaded_labels ${A_LABELS} threads)
  if(A_LOCKED)
    if(A_TSAN_TESTS)
      message(FATAL_ERROR "${A_NAME}: LOCKED and TSAN_TESTS do not combine")
    endif()
    set(free_labels ${A_LABELS})
    if(A_THREADS)
      set(free_labels ${threaded_labels})
    endif()
    ostrel_discover_tests(${A_NAME} "${A_LOCKED}" "${free_labels};${A_RESOURCE_LOCK}" "${A_RESOURCE_LOCK}")
    ostrel_discover_tests(${A_NAME} "-${A_LOCKED}" "${free_labels}" "")
  else()
    set(lock_labels "")
    if(A_RESOURCE_LOCK)
      set(lock_labels ${A_RESOURCE_LOCK})
    endif()
    if(A_TSAN_TESTS)
      ostrel_discover_tests(${A_NAME} "${A_TSAN_TESTS}" "${threaded_labels};${lock_labels}" "${A_RESOURCE_LOCK}")
      ostrel_discover_tests(${A_NAME} "-${A_TSAN_TESTS}" "${A_LABELS};${lock_labels}" "${A_RESOURCE_LOCK}")
    elseif(A_THREADS)
      ostrel_discover_tests(${A_NAME} "" "${threaded_labels};${lock_labels}" "${A_RESOURCE_LOCK}")
    else()
      ostrel_discover_tests(${A_NAME} "" "${A_LABELS};${lock_labels}" "${A_RESOURCE_LOCK}")
    endif()
  endif()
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

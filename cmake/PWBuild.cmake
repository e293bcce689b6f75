# Project-wide build rules: flavours, warnings, sanitizers and the helpers that
# every folder uses to declare its library, programs and tests.
#
# Flavours (one CMake tree, three build folders):
#   win64  - x86_64 MinGW, fully static; tests run under Wine
#   win32  - i686 MinGW, the product compiled and linked only (no tests: they
#            cannot run here; record layouts are static_asserts in the product)
#   native - the platform-neutral libraries with ASan and UBSan
#   fuzz   - (PW_FUZZ, clang) the platform-neutral libraries and the libFuzzer
#            targets of tests/fuzz, with ASan and UBSan
#   bench  - (PW_BENCH) the native tree optimised and without sanitizers, for
#            the timing programs of bench/ (scripts/bench); it runs no tests
#   tsan   - (PW_TSAN) the native libraries with ThreadSanitizer, and only the
#            native tests that start threads (PW_TSAN_TESTS)
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
# Release keeps assertions (no NDEBUG). The Windows builds carry no debug
# information: nothing debugs them here and it doubles their compile time; the
# sanitized native builds keep line tables for their reports.
option(PW_BENCH "Build the native flavour optimised, without sanitizers, for timing" OFF)
if(WIN32 OR PW_BENCH)
  set(PW_OPTIMIZE_FLAGS "-O2")
else()
  set(PW_OPTIMIZE_FLAGS "-O1 -g1")
endif()
set(CMAKE_C_FLAGS_RELEASE "${PW_OPTIMIZE_FLAGS}")
set(CMAKE_CXX_FLAGS_RELEASE "${PW_OPTIMIZE_FLAGS}")

set(PW_ROOT ${PROJECT_SOURCE_DIR})
if(WIN32)
  set(PW_WINDOWS ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PW_FLAVOUR win64)
  else()
    set(PW_FLAVOUR win32)
  endif()
else()
  set(PW_WINDOWS OFF)
  set(PW_FLAVOUR native)
endif()

option(PW_SANITIZE "Build the native flavour with ASan and UBSan" ON)
option(PW_FUZZ "Build the native fuzz targets (clang and libFuzzer)" OFF)
if(PW_FUZZ)
  if(PW_WINDOWS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PW_FUZZ needs a native clang build (libFuzzer)")
  endif()
  set(PW_FLAVOUR fuzz)
endif()
if(PW_BENCH)
  if(PW_WINDOWS OR PW_FUZZ)
    message(FATAL_ERROR "PW_BENCH is a native build")
  endif()
  set(PW_SANITIZE OFF CACHE BOOL "" FORCE)
  set(PW_FLAVOUR bench)
endif()
option(PW_TSAN "Build the native flavour with ThreadSanitizer instead of ASan and UBSan" OFF)
if(PW_TSAN)
  if(PW_WINDOWS OR PW_FUZZ OR PW_BENCH)
    message(FATAL_ERROR "PW_TSAN is a native build")
  endif()
  set(PW_SANITIZE OFF CACHE BOOL "" FORCE)
  set(PW_FLAVOUR tsan)
endif()
# Every native test that starts a thread, and the programs they run; a test
# that starts one joins this list. Any report fails the test.
set(PW_TSAN_TESTS core_work_queue_test core_text_io_test core_log_test files_file_stream_test net_session_test
  script_context_test script_compiler_test)
set(PW_TSAN_PROGRAMS log_child)
# Single-threaded cases too slow under the tool to be worth it there.
set(PW_TSAN_SKIP ScriptCompiler.LongChainsOfOperatorsCompileAndRun)
message(STATUS "Build flavour: ${PW_FLAVOUR}")

# Tests run where the machine can run the code: natively and under 64-bit Wine.
if(PW_FLAVOUR STREQUAL "win32" OR PW_FUZZ OR PW_BENCH)
  set(PW_RUN_TESTS OFF)
else()
  set(PW_RUN_TESTS ON)
endif()
if(PW_FLAVOUR STREQUAL "win64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PW_ROOT}/scripts/lib/wine-run)
endif()

add_library(pw_options INTERFACE)
target_include_directories(pw_options INTERFACE ${PW_ROOT})
target_compile_options(pw_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-multichar
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-class-memaccess>)
if(PW_WINDOWS)
  # Windows Vista headers; the code itself checks the version at run time.
  target_compile_definitions(pw_options INTERFACE _WIN32_WINNT=0x0600 WINVER=0x0600
    NOMINMAX __USE_MINGW_ANSI_STDIO=1)
elseif(PW_FUZZ)
  # Everything is instrumented for coverage; only the targets link libFuzzer.
  set(PW_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_compile_options(pw_options INTERFACE ${PW_SAN_FLAGS})
  target_link_options(pw_options INTERFACE ${PW_SAN_FLAGS})
elseif(PW_SANITIZE)
  set(PW_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(pw_options INTERFACE ${PW_SAN_FLAGS})
  target_link_options(pw_options INTERFACE ${PW_SAN_FLAGS})
elseif(PW_TSAN)
  set(PW_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(pw_options INTERFACE ${PW_SAN_FLAGS})
  target_link_options(pw_options INTERFACE ${PW_SAN_FLAGS})
endif()

# pw_add_library(<name> [NEUTRAL <src>...] [WINDOWS <src>...] [DEPS <target>...]
#                [WINDOWS_DEPS <target or lib>...])
# NEUTRAL sources build in every flavour; WINDOWS sources only for Windows.
# The native flavour gets the library only when it has neutral sources.
function(pw_add_library name)
  cmake_parse_arguments(A "" "" "NEUTRAL;WINDOWS;DEPS;WINDOWS_DEPS" ${ARGN})
  set(srcs ${A_NEUTRAL})
  if(PW_WINDOWS)
    list(APPEND srcs ${A_WINDOWS})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  if(PW_TSAN)
    # Built only for the tests that use it.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PUBLIC pw_options ${A_DEPS})
  if(PW_WINDOWS AND A_WINDOWS_DEPS)
    target_link_libraries(${name} PUBLIC ${A_WINDOWS_DEPS})
  endif()
endfunction()

# A test's time limit guards against a hang only: sized for a loaded 2-core
# machine, and above the limit tests/tools/pwtest.py sets on each program so
# that a hung program is named before the whole test is stopped.
set(PW_TEST_TIMEOUT 1200)

# pw_add_test(<name> SOURCES <src>... [LIBS <target>...] [LABELS <label>...]
#             [TIMEOUT <s>] [GUI] [WINDOWS_ONLY] [NO_GTEST_MAIN])
# One GoogleTest program, run by CTest as one test (under Wine on win64).
# GUI tests share Wine's one virtual desktop and so run one at a time.
function(pw_add_test name)
  cmake_parse_arguments(A "GUI;WINDOWS_ONLY;NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if((A_WINDOWS_ONLY AND NOT PW_WINDOWS) OR (PW_TSAN AND NOT name IN_LIST PW_TSAN_TESTS))
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  if(A_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE pw_options pw_gtest ${A_LIBS})
  else()
    target_link_libraries(${name} PRIVATE pw_options pw_gtest_main ${A_LIBS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT PW_RUN_TESTS)
    return()
  endif()
  set(filter)
  if(PW_TSAN)
    list(JOIN PW_TSAN_SKIP ":" skip)
    set(filter --gtest_filter=-${skip})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${filter})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${PW_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    LABELS "${PW_FLAVOUR};${A_LABELS}"
    ENVIRONMENT "PW_SOURCE_DIR=${PW_ROOT};PW_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_GUI)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()

# pw_add_test_program(<name> SOURCES <src>... [LIBS <target>...])
# A helper program that a script test runs (a probe or a child process); it
# lands beside the test programs.
function(pw_add_test_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(PW_TSAN AND NOT name IN_LIST PW_TSAN_PROGRAMS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE pw_options ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# pw_add_script_test(<name> COMMAND <cmd>... [TIMEOUT <s>] [GUI] [WINDOWS_ONLY])
# A test driven from Linux (usually Python) that may run Windows programs
# through $PW_WINE_RUN.
function(pw_add_script_test name)
  cmake_parse_arguments(A "GUI;WINDOWS_ONLY" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT PW_RUN_TESTS OR (A_WINDOWS_ONLY AND NOT PW_WINDOWS) OR (PW_TSAN AND NOT name IN_LIST PW_TSAN_TESTS))
    return()
  endif()
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${PW_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    LABELS "${PW_FLAVOUR};${A_LABELS}"
    ENVIRONMENT "PW_SOURCE_DIR=${PW_ROOT};PW_BINARY_DIR=${CMAKE_BINARY_DIR};PW_FLAVOUR=${PW_FLAVOUR};PW_WINE_RUN=${PW_ROOT}/scripts/lib/wine-run;PYTHONDONTWRITEBYTECODE=1")
  if(A_GUI)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()

# The deliverables land alone in <build>/bin, ready to copy to a Windows PC,
# and are linked without a symbol table unless PW_KEEP_SYMBOLS is set for
# debugging. The stand-ins for what this machine lacks land in
# <build>/platform, never beside them.
option(PW_KEEP_SYMBOLS "Keep the symbol tables of the deliverables" OFF)
set(PW_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(PW_STANDIN_DIR ${CMAKE_BINARY_DIR}/platform)

# pw_deliverable(<target>): places a deliverable program or library in bin.
function(pw_deliverable target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PW_PROGRAM_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${PW_PROGRAM_DIR})
  if(PW_WINDOWS AND NOT PW_KEEP_SYMBOLS)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/PWFuzz.cmake)

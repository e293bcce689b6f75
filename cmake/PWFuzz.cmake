# Fuzz targets: one libFuzzer program per parser of the platform-neutral code.
#
# pw_add_fuzz_target(<name> SOURCES <src>... [LIBS <target>...])
# The sources define LLVMFuzzerTestOneInput. The seed corpus is
# tests/fuzz/corpus/<name>/ (required), the dictionary tests/fuzz/<name>.dict
# (used when present).
#   fuzz flavour:   <name>_fuzz linked with libFuzzer; scripts/fuzz runs it from
#                   the manifest fuzz-targets.txt in the build folder.
#   native flavour: <name>_fuzz linked with a replay driver instead, and the
#                   CTest test fuzz_<name>_corpus runs every seed once, so the
#                   corpus (and the crash inputs added to it) stays green under
#                   gcc's sanitizers too.
#   Windows:        nothing.
include_guard(GLOBAL)

set(PW_FUZZ_DIR ${PW_ROOT}/tests/fuzz)

function(pw_add_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(PW_WINDOWS)
    return()
  endif()
  set(corpus ${PW_FUZZ_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus at ${corpus}")
  endif()
  set(dict "")
  if(EXISTS ${PW_FUZZ_DIR}/${name}.dict)
    set(dict ${PW_FUZZ_DIR}/${name}.dict)
  endif()
  set(exe ${name}_fuzz)
  if(PW_FUZZ)
    add_executable(${exe} ${A_SOURCES})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${exe} ${A_SOURCES} ${PW_FUZZ_DIR}/fuzz_replay_main.cpp)
  endif()
  target_link_libraries(${exe} PRIVATE pw_options ${A_LIBS})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(PW_FUZZ)
    set_property(GLOBAL APPEND PROPERTY PW_FUZZ_TARGETS
      "${name}\t${CMAKE_BINARY_DIR}/fuzz/${exe}\t${corpus}\t${dict}")
  elseif(PW_RUN_TESTS)
    add_test(NAME fuzz_${name}_corpus COMMAND ${exe} ${corpus})
    set_tests_properties(fuzz_${name}_corpus PROPERTIES TIMEOUT ${PW_TEST_TIMEOUT} LABELS "${PW_FLAVOUR};fuzz")
  endif()
endfunction()

# The manifest is written once every folder has declared its targets.
function(pw_write_fuzz_manifest)
  get_property(targets GLOBAL PROPERTY PW_FUZZ_TARGETS)
  set(text "# name\texecutable\tseed corpus\tdictionary\n")
  foreach(t IN LISTS targets)
    string(APPEND text "${t}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt.new "${text}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/fuzz-targets.txt.new ${CMAKE_BINARY_DIR}/fuzz-targets.txt
    ONLY_IF_DIFFERENT)
  file(REMOVE ${CMAKE_BINARY_DIR}/fuzz-targets.txt.new)
endfunction()
if(PW_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pw_write_fuzz_manifest)
endif()

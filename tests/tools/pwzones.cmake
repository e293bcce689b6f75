# pw_add_zone_runs(<test>...)
# Runs each test again with the time zone set east and west of UTC, so that
# a machine in UTC still catches a local time taken for UTC. Berlin and New
# York keep daylight saving; Lord Howe's is half an hour, in the south's
# summer. Wine takes the zone from the Unix TZ.
include_guard(GLOBAL)

function(pw_add_zone_runs)
  set(zones Europe/Berlin America/New_York Australia/Lord_Howe)
  foreach(test ${ARGN})
    if(NOT TEST ${test})
      continue()
    endif()
    get_test_property(${test} TIMEOUT timeout)
    get_test_property(${test} LABELS labels)
    get_test_property(${test} ENVIRONMENT environment)
    # The runs share the test's scratch files: one at a time.
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${test})
    foreach(zone ${zones})
      string(REGEX REPLACE "[^A-Za-z]+" "_" suffix "${zone}")
      add_test(NAME ${test}_${suffix} COMMAND ${test} --gtest_color=no)
      set_tests_properties(${test}_${suffix} PROPERTIES TIMEOUT ${timeout} LABELS "${labels}"
        ENVIRONMENT "${environment};TZ=${zone}" RESOURCE_LOCK ${test})
    endforeach()
  endforeach()
endfunction()

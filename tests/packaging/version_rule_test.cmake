# Runs the version rule CHECK on each case: version | accepted (1) or refused (0).
cmake_minimum_required(VERSION 3.25)
set(cases
  "1.2.2|1" "0.0.0|1" "10.20.300|1"
  "01.2.2|0" "1.02.2|0" "1.2.00|0"   # the About box would show 1.2.2 for these
  "1.2|0" "1|0" "1.2.2.1|0" "|0"     # not three numbers
  "1.2.2-rc1|0" "1.2.x|0" " 1.2.2|0")
set(failures)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^(.*)\\|([01])$" _ "${case}")
  set(version "${CMAKE_MATCH_1}")
  set(accepted ${CMAKE_MATCH_2})
  execute_process(COMMAND ${CMAKE_COMMAND} "-DVERSION=${version}" -P ${CHECK}
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(accepted AND NOT result EQUAL 0)
    list(APPEND failures "\"${version}\" was refused: ${error}")
  elseif(NOT accepted AND (result EQUAL 0 OR NOT error MATCHES "must be major.minor.patch"))
    list(APPEND failures "\"${version}\" was not refused with the reason (exit ${result}): ${error}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()

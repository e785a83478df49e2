# Run after each build of a QtTest program: lists its test functions and
# writes one CTest test per function, <PREFIX><function>, into OUTPUT.
#   cmake -D PROGRAM=... -D PREFIX=gui.Form1Test. -D OUTPUT=... -D WORKING_DIRECTORY=... -D TIMEOUT=120 -P qt_test_list.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
# Listing is not a run: a sanitized program's leak report at exit must not
# fail the build (the tests themselves run with the caller's settings).
if(DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND ${PROGRAM} -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}):\n${listing}${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions lists no test function:\n${listing}")
endif()
set(script "")
foreach(function ${functions})
  string(REPLACE "()" "" function ${function})
  set(name ${PREFIX}${function})
  string(APPEND script
    "add_test([=[${name}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
    " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${TIMEOUT})\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")

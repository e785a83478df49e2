# Fails unless FILE exports the engine's C functions by name and nothing of
# its C++ internals. Run as: cmake -DNM=nm -DFILE=... -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${FILE} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${FILE}")
endif()
foreach(name TxBeam TxBeamTimed RxBeam IRSetPort BreloLastError BreloLastSamplePeriod BreloLastCarrier)
  if(NOT symbols MATCHES " T ${name}\n")
    message(FATAL_ERROR "${FILE} does not export ${name}")
  endif()
endforeach()
if(symbols MATCHES "brelo")
  message(FATAL_ERROR "${FILE} exports engine internals:\n${symbols}")
endif()

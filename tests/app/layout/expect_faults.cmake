# Runs the room check on a planted tree: it must fail and name exactly the
# faults of TREE/expected.txt.
execute_process(COMMAND ${CHECK} ${TREE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${TREE}/expected.txt expected)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the check exited with ${rc}, not 1:\n${out}${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the check named\n${out}\ninstead of\n${expected}")
endif()

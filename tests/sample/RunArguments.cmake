cmake_minimum_required(VERSION 3.25)
# The sample host's command line: each case is "arguments|exit status|stream
# that must hold the usage line", the other stream staying empty.
set(cases
  "--help|0|stdout"
  "-h|0|stdout"
  "--trace --help|0|stdout"
  "--bogus|1|stderr"
  "-|1|stderr"
  "--bundle|1|stderr"
  "first.jsonl second.jsonl|1|stderr")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 arguments)
  list(GET fields 1 expected_status)
  list(GET fields 2 stream)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  execute_process(COMMAND ${SAMPLE} ${arguments}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT "${status}" STREQUAL "${expected_status}")
    message(FATAL_ERROR "lumora-sample ${case}: exit ${status}\n${out}\n${err}")
  endif()
  if(stream STREQUAL "stdout")
    set(usage_text "${out}")
    set(other "${err}")
  else()
    set(usage_text "${err}")
    set(other "${out}")
  endif()
  string(FIND "${usage_text}" "usage: lumora-sample [--bundle DIR]" at)
  if(at EQUAL -1 OR NOT other STREQUAL "")
    message(FATAL_ERROR "lumora-sample ${case}: usage expected on ${stream} only\n"
      "--- stdout ---\n${out}\n--- stderr ---\n${err}")
  endif()
endforeach()

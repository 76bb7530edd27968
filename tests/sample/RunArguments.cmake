cmake_minimum_required(VERSION 3.25)
# The sample host's command line: each case is "arguments|exit status|stream|
# text that stream must hold", the other stream staying empty. "<" before the
# arguments feeds the standard input a one-line script.
set(usage "usage: lumora-sample [--bundle DIR]")
set(cases
  "--help|0|stdout|${usage}"
  "-h|0|stdout|The sample host"
  "--trace --help|0|stdout|${usage}"
  "--bogus|1|stderr|unknown option --bogus"
  "--bundle|1|stderr|option --bundle needs a value"
  "--defaults|1|stderr|option --defaults needs a value"
  "first.jsonl second.jsonl|1|stderr|one script at most"
  "/nonexistent/script.jsonl|2|stderr|cannot read the script /nonexistent/script.jsonl: No such file or directory"
  "${CMAKE_CURRENT_BINARY_DIR}|2|stderr|reading the script failed: ${CMAKE_CURRENT_BINARY_DIR}: Is a directory"
  "< -|0|stdout|=> false")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/stdin-script.jsonl "{\"call\": \"isInitialized\"}\n")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 arguments)
  list(GET fields 1 expected_status)
  list(GET fields 2 stream)
  list(GET fields 3 needle)
  set(input)
  if(arguments MATCHES "^< ")
    string(SUBSTRING "${arguments}" 2 -1 arguments)
    set(input INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/stdin-script.jsonl)
  endif()
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  execute_process(COMMAND ${SAMPLE} ${arguments} ${input}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT "${status}" STREQUAL "${expected_status}")
    message(FATAL_ERROR "lumora-sample ${case}: exit ${status}\n${out}\n${err}")
  endif()
  if(stream STREQUAL "stdout")
    set(text "${out}")
    set(other "${err}")
  else()
    set(text "${err}")
    set(other "${out}")
  endif()
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1 OR NOT other STREQUAL "")
    message(FATAL_ERROR "lumora-sample ${case}: \"${needle}\" expected on ${stream} only\n"
      "--- stdout ---\n${out}\n--- stderr ---\n${err}")
  endif()
endforeach()

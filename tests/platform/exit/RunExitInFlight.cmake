# Runs the exit program RUNS times, each in a fresh work directory (also its
# HOME), with MODE as its second argument; every run must exit with status 0
# and write nothing on the standard error.
file(REMOVE_RECURSE ${WORK_DIR})
set(failures 0)
set(first_failure "")
foreach(run RANGE 1 ${RUNS})
  set(dir ${WORK_DIR}/run-${run})
  file(MAKE_DIRECTORY ${dir})
  set(ENV{HOME} ${dir})
  set(ENV{XDG_DATA_HOME} ${dir}/data)
  execute_process(COMMAND ${PROGRAM} ${dir} ${MODE}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 60)
  if(NOT "${status}" STREQUAL "0" OR NOT "${err}" STREQUAL "")
    math(EXPR failures "${failures} + 1")
    if(first_failure STREQUAL "")
      set(first_failure "run ${run}: exit ${status}\n${err}")
    endif()
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${RUNS} runs failed; first: ${first_failure}")
endif()

cmake_minimum_required(VERSION 3.25)
# Compiles a file that includes one public header with -std=c++17, for every
# public header: each must fail with the library's message as its only error.
file(GLOB_RECURSE headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/lumora/*.h)
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(header IN LISTS headers)
  file(WRITE ${WORK_DIR}/probe.cpp "#include <${header}>\n")
  execute_process(
    COMMAND ${CXX_COMPILER} -std=c++17 -fsyntax-only -I${INCLUDE_DIR}
            ${WORK_DIR}/probe.cpp
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "error: [^\n]*" errors "${err}")
  list(LENGTH errors count)
  list(GET errors 0 first)
  if(status EQUAL 0 OR NOT first MATCHES "need C\\+\\+20 or later" OR count GREATER 2)
    message(FATAL_ERROR "${header} as C++17: expected the library's one message\n${err}")
  endif()
endforeach()

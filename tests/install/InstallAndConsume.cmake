# Installs BUILD_DIR into WORK_DIR/prefix, then builds and runs the consumer
# with find_package and with pkg-config. CXX_FLAGS and LINKER_FLAGS are the
# library's own (the sanitizer flags of a sanitizer build).
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(document LICENSE CHANGELOG.md)
  if(NOT EXISTS ${prefix}/share/doc/LumoraSDK/${document})
    message(FATAL_ERROR "share/doc/LumoraSDK/${document} is not installed")
  endif()
endforeach()

# The facade header and the seam's registry header each compile alone, from a
# copy of the installed headers without the Linux defaults and the local
# stand-ins: neither pulls in an implementation's header.
set(interfaces ${WORK_DIR}/interfaces-only/include)
file(COPY ${prefix}/include/lumora DESTINATION ${interfaces})
foreach(folder linux local)
  if(NOT IS_DIRECTORY ${interfaces}/lumora/platform/${folder})
    message(FATAL_ERROR "lumora/platform/${folder} is not installed")
  endif()
  file(REMOVE_RECURSE ${interfaces}/lumora/platform/${folder})
endforeach()
set(check ${CXX_COMPILER} -std=c++20 -fsyntax-only -I${interfaces} ${CONSUMER_DIR}/interfaces_only.cpp)
run(${check} "-DLUMORA_HEADER=<lumora/Lumora.h>" -DLUMORA_FACADE)
run(${check} "-DLUMORA_HEADER=<lumora/platform/Platform.h>")

# find_package(LumoraSDK)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)

# pkg-config: the command line a host would type. A static library needs
# --static for its dependencies; a shared one is found at run time through
# an rpath to the prefix's library directory.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found (Debian package pkg-config)")
endif()
if(IS_ABSOLUTE "${LIBDIR}")
  set(libdir ${LIBDIR})
else()
  set(libdir ${prefix}/${LIBDIR})
endif()
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
if(SHARED)
  set(pc "'${PKG_CONFIG}' --cflags --libs lumora-sdk")
  set(rpath "-Wl,-rpath,${libdir}")
else()
  set(pc "'${PKG_CONFIG}' --cflags --libs --static lumora-sdk")
  set(rpath "")
endif()
set(program ${WORK_DIR}/pkg-config-consumer)
run(sh -c "'${CXX_COMPILER}' ${CXX_FLAGS} -std=c++20 '${CONSUMER_DIR}/main.cpp' -o '${program}' $(${pc}) ${rpath} ${LINKER_FLAGS}")
run(${program})

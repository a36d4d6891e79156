# Installs the engine into a fresh prefix, builds a C11 program against it with pkg-config
# alone and runs it. Called by CTest with BUILD_DIR, SOURCE, WORK, LIBDIR, C_COMPILER and
# EXTRA_FLAGS (the sanitizer flags of the build under test, which the program must share).
# Each run works in a folder of its own inside WORK: two runs of the tests of one build at once
# would otherwise write the program while the other runs it ("Text file busy").
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND mktemp -d "${WORK}/run-XXXXXX" RESULT_VARIABLE status OUTPUT_VARIABLE folder
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not make a folder for the run in ${WORK}")
endif()
set(WORK "${folder}")
set(prefix "${WORK}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component engine)
foreach(installed include/quorl/quorl.h include/quorl/quorl_fields.h ${LIBDIR}/pkgconfig/quorl.pc)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "the install left out ${installed}")
  endif()
endforeach()

set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run(pkg-config --cflags --libs --static quorl)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -pedantic -Werror ${extra} "${SOURCE}" -o "${WORK}/program" ${flags})

# A shared engine (the sanitizer build) is found in the prefix, not beside the build.
set(ENV{LD_LIBRARY_PATH} "${prefix}/${LIBDIR}")
run("${WORK}/program")
if(NOT out MATCHES "installed engine ok")
  message(FATAL_ERROR "the program said: ${out}")
endif()
file(REMOVE_RECURSE "${WORK}")

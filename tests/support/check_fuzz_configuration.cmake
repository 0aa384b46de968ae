# Configures the sanitized fuzz variant of the project (what tools/run-fuzz.sh
# builds) in a scratch folder and has the build tool plan the build of the
# fuzz programs without running it: a fault in that variant's configuration,
# or a source file it names that is not there, fails here, with the suite.
# (That it links is checked by the ordinary build, whose fuzz programs link
# the same list; see tarnvale_add_fuzz_tests.)
#
#   cmake -DSOURCE_DIR=<top> -DSCRATCH=<folder> -DGENERATOR=<generator>
#         [-DCXX_COMPILER=<path>] -P check_fuzz_configuration.cmake
foreach(var SOURCE_DIR SCRATCH GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
set(args -S "${SOURCE_DIR}" -B "${SCRATCH}" -G "${GENERATOR}"
    -DTARNVALE_FUZZ_SANITIZE=ON -DTARNVALE_BENCHMARKS=OFF)
if(CXX_COMPILER)
  list(APPEND args "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The sanitized fuzz variant does not configure:\n${out}\n${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${SCRATCH}" --target fuzz_programs -- -n
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The fuzz programs of the sanitized variant cannot be built:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "The sanitized fuzz variant configures and plans its fuzz programs")

# Runs PROGRAM with the googletest filter FILTER, its temporary folder a fresh one under FOLDER,
# and passes when the run failed, named left-by-the-test as left in that folder, and left nothing.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${FOLDER} ${PROGRAM} --gtest_filter=${FILTER}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(GLOB_RECURSE remaining LIST_DIRECTORIES true ${FOLDER}/*)
file(REMOVE_RECURSE ${FOLDER})
if(status EQUAL 0)
  message(FATAL_ERROR "the run that left a file passed:\n${output}${errors}")
endif()
if(NOT errors MATCHES "left in the temporary folder:\n  left-by-the-test\n")
  message(FATAL_ERROR "the run did not name the file it left:\n${output}${errors}")
endif()
if(remaining)
  message(FATAL_ERROR "the program's temporary folder stayed: ${remaining}")
endif()

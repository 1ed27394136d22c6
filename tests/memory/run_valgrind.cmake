# Runs PROGRAM FOLDER under valgrind's leak check: any block definitely or possibly lost fails.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,possible
                        --show-leak-kinds=definite,possible ${PROGRAM} ${FOLDER}
                RESULT_VARIABLE status)
file(REMOVE_RECURSE ${FOLDER})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "valgrind run of ${PROGRAM} ended with ${status}")
endif()

# Writes the bash completion script of the bbshost program PROGRAM into
# OUTPUT: what `bbshost completion bash` prints. Run by the build after the
# program is linked (bbshost/CMakeLists.txt); a failure fails the build and
# leaves no half-written script behind.
execute_process(COMMAND ${PROGRAM} completion bash
  OUTPUT_FILE ${OUTPUT}.new
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${PROGRAM} completion bash failed (${status}): ${errors}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})

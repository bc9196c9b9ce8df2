# Runs protoc and passes its diagnostics through, except the notes about
# imports that no field uses: the schemas keep those imports on purpose (the
# module firmware's schemas declare them), so the notes are expected noise.
execute_process(
  COMMAND ${PROTOC} --cpp_out=${OUT_DIR} -I ${PROTO_DIR} ${PROTO_FILES}
  RESULT_VARIABLE _result
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err)
string(REGEX REPLACE "[^\n]*warning: Import [^\n]* is unused\\.\n?" "" _err "${_err}")
if(_out)
  message("${_out}")
endif()
if(_err)
  message("${_err}")
endif()
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "protoc failed (${_result})")
endif()

# cmake -DOBJDUMP=... -DDLL=... -DOUTPUT=... -P dump_dll_tables.cmake: writes `objdump -p DLL`.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL}: ${result}")
endif()

# The export and import tables of the DLLs, as objdump prints them, made as the DLLs are built
# and read by dll_tables_tests under Wine.
set(DLL_TABLES ${CMAKE_CURRENT_BINARY_DIR}/dll_tables)
set(DLL_TABLE_FILES)
foreach(dll mfclp12n mfclp12x MVKRN12n)
  set(table ${DLL_TABLES}/${dll}.txt)
  add_custom_command(OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:${dll}> -DOUTPUT=${table}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/dump_dll_tables.cmake
    DEPENDS ${dll} ${CMAKE_CURRENT_SOURCE_DIR}/dump_dll_tables.cmake
    COMMENT "Reading the tables of ${dll}.dll"
    VERBATIM)
  list(APPEND DLL_TABLE_FILES ${table})
endforeach()
add_custom_target(dll_tables DEPENDS ${DLL_TABLE_FILES})

add_executable(dll_tables_tests dll_tables_test.cpp)
target_link_libraries(dll_tables_tests PRIVATE test_main)
target_compile_definitions(dll_tables_tests PRIVATE
  MODULE_TABLES="${DLL_TABLES}/mfclp12n.txt"
  SECOND_MODULE_TABLES="${DLL_TABLES}/mfclp12x.txt"
  KERNEL_TABLES="${DLL_TABLES}/MVKRN12n.txt")
add_dependencies(dll_tables_tests dll_tables)
gtest_discover_tests(dll_tables_tests DISCOVERY_TIMEOUT 30)

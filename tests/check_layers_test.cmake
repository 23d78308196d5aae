# The layer check run on a small tree (fixtures/layers) holding one include of each kind it must
# refuse and some it must let pass: it has to fail and name exactly the refused ones.
cmake_minimum_required(VERSION 3.25)
set(tree ${CMAKE_CURRENT_LIST_DIR}/fixtures/layers)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree that breaks the layers")
endif()
string(REGEX MATCHALL "[^\n]+: \"[^\n]+\": [^\n]+" found "${errors}")
file(STRINGS ${tree}/expected.txt expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n" found)
  list(JOIN expected "\n" expected)
  message(FATAL_ERROR "the layer check found:\n${found}\nbut should find:\n${expected}")
endif()

# Fails unless the module's defined dynamic symbols are exactly the expected
# names, undecorated.
#   cmake -DNM=<nm> -DMODULE=<file> -DEXPECTED=<name,name,...> -P check_exports.cmake
foreach(variable NM MODULE EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${errors}")
endif()

# Each line is "value type name"; the name is the last field.
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "[^ \t]+$" name "${line}")
  list(APPEND found "${name}")
endforeach()

list(SORT found)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  message(FATAL_ERROR "${MODULE} exports the wrong dynamic symbols.\n"
    "  not expected: ${extra}\n  missing: ${missing}\n  full listing:\n${listing}")
endif()
message(STATUS "${MODULE} exports exactly: ${found}")

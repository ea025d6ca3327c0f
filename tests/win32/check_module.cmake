# Reads a built DLL's headers as the Windows loader will see them and fails
# unless they are what the host expects:
#   cmake -DOBJDUMP=<objdump> -DMODULE=<dll> -DEXPORTS=<name=ordinal,...>
#         -DALLOWED_IMPORTS=<dll,...> -P check_module.cmake
# The machine must be i386 (PE32); the export table must hold exactly the
# given names, undecorated, under the given ordinals; every imported DLL must
# be one of the allowed system DLLs.
cmake_policy(SET CMP0057 NEW)
foreach(variable IN ITEMS OBJDUMP MODULE EXPORTS ALLOWED_IMPORTS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_module: ${variable} is not given")
  endif()
  # Lists come comma-separated: a test's command line splits at semicolons.
  string(REPLACE "," ";" ${variable} "${${variable}}")
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${MODULE}")
endif()

set(failures)

if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "Magic[ \t]+010b")
  list(APPEND failures "not a 32-bit x86 module (PE32, i386)")
endif()

# Exports: "[Ordinal/Name Pointer] Table" lists "[n] name", n being the
# ordinal less the ordinal base.
string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" base_line "${headers}")
set(base "${CMAKE_MATCH_1}")
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(found)
foreach(row IN LISTS rows)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" parts "${row}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND found "${CMAKE_MATCH_2}=${ordinal}")
endforeach()
list(SORT found)
set(expected ${EXPORTS})
list(SORT expected)
if(NOT "${found}" STREQUAL "${expected}")
  list(APPEND failures "exports are [${found}], expected [${expected}]")
endif()
if(base STREQUAL "")
  list(APPEND failures "no export table")
endif()

# Imports: every "DLL Name:" must be an allowed one (the case of DLL names
# does not matter to the loader).
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(TOLOWER "${ALLOWED_IMPORTS}" allowed)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "DLL Name: *" "" name "${import}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    list(APPEND failures "imports ${name}, which a musician's machine need not have")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${MODULE}:\n  ${text}")
endif()
message(STATUS "${MODULE}: exports [${found}], imports ok")

# Warnings are errors in every target of the project.
add_library(rg_warnings INTERFACE)
target_compile_options(rg_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
  -Wshadow -Wconversion -Wsign-conversion -Wcast-align)

# Code that is linked into the plug-in module: nothing is exported unless it
# says so.
add_library(rg_module_code INTERFACE)
target_compile_options(rg_module_code INTERFACE -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
target_link_libraries(rg_module_code INTERFACE rg_warnings)

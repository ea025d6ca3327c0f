# The engine in WebAssembly, built with emscripten: the plug-in and the
# emulated host linked into one program with the MusicXML library, and the
# engine's tests, which Node runs on the real file system (NODERAWFS), so
# that they read the fixtures where they are (the options below are the
# tests' only). A program's exit status is its main's, so that ctest sees a
# failure.
include(cmake/web_libraries.cmake)
add_subdirectory(emulator)
add_subdirectory(musicxml)
add_subdirectory(hosts)
# The engine as the page loads it, and the page beside it.
add_subdirectory(web)

add_link_options(-sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node)
if(RHYTHMGRAFT_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()

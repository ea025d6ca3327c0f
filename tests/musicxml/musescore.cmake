# That MuseScore 3 reads the scores we write as we mean them: grafts on the
# fixtures and on a score MuseScore exports itself, rendered by it and
# re-exported by it. The tests skip themselves where mscore3 is not installed.
add_executable(musicxml_musescore_tests musescore_test.cpp)
target_link_libraries(musicxml_musescore_tests PRIVATE rg_musicxml rg_render rg_test_support gtest_main)
target_compile_definitions(musicxml_musescore_tests PRIVATE FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
add_dependencies(musicxml_musescore_tests rhythmgraft)
add_test(NAME musicxml_musescore_tests COMMAND musicxml_musescore_tests)
# About twenty MuseScore runs of a second or more each, slower on a busy machine.
set_tests_properties(musicxml_musescore_tests PROPERTIES TIMEOUT 300)

# pugixml for the MusicXML library: built here from the Debian source that
# scripts/setup.sh fetches, with the compact node layout, so that a parsed
# score stays within a small multiple of its text; the packaged library (the
# default layout) is the fallback where the source is missing.
set(RHYTHMGRAFT_PUGIXML_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/pugixml" CACHE PATH
    "pugixml source tree (from scripts/setup.sh)")

if(EXISTS "${RHYTHMGRAFT_PUGIXML_SOURCE}/src/pugixml.cpp")
  add_library(rg_pugixml STATIC "${RHYTHMGRAFT_PUGIXML_SOURCE}/src/pugixml.cpp")
  target_include_directories(rg_pugixml SYSTEM PUBLIC "${RHYTHMGRAFT_PUGIXML_SOURCE}/src")
  # The layout changes the library's structures: every user must see it.
  target_compile_definitions(rg_pugixml PUBLIC PUGIXML_COMPACT)
  set(RHYTHMGRAFT_PUGIXML rg_pugixml)
  message(STATUS "pugixml: built from ${RHYTHMGRAFT_PUGIXML_SOURCE}, compact layout")
else()
  find_package(pugixml QUIET)
  if(pugixml_FOUND)
    set(RHYTHMGRAFT_PUGIXML pugixml::pugixml)
    message(WARNING "pugixml: source not found (run scripts/setup.sh); using the packaged library, "
                    "whose parsed scores take about three times the memory")
  endif()
endif()

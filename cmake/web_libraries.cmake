# The libraries of the MusicXML library for WebAssembly, built here with
# emscripten from the Debian source packages that scripts/setup.sh fetches
# (emscripten's own ports come from the internet): zlib and libzip, the zip
# container of .mxl files. They stand where hosts/ looks for the installed
# libraries.
set(RHYTHMGRAFT_ZLIB_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/zlib" CACHE PATH "zlib source tree (from scripts/setup.sh)")
set(RHYTHMGRAFT_LIBZIP_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/libzip" CACHE PATH
    "libzip source tree (from scripts/setup.sh)")
if(NOT EXISTS "${RHYTHMGRAFT_ZLIB_SOURCE}/zlib.h" OR NOT EXISTS "${RHYTHMGRAFT_LIBZIP_SOURCE}/lib/zip.h")
  message(STATUS "zlib and libzip sources not found (run scripts/setup.sh): no MusicXML library in WebAssembly")
  return()
endif()

# zlib: its own sources and headers.
set(zlib_sources adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c
                 inflate.c inftrees.c trees.c uncompr.c zutil.c)
list(TRANSFORM zlib_sources PREPEND "${RHYTHMGRAFT_ZLIB_SOURCE}/")
add_library(rg_zlib STATIC ${zlib_sources})
target_include_directories(rg_zlib SYSTEM PUBLIC "${RHYTHMGRAFT_ZLIB_SOURCE}")
# What zlib's own configure finds on any POSIX system.
target_compile_definitions(rg_zlib PUBLIC Z_HAVE_UNISTD_H)
# Imported, as a found zlib is: libzip exports its own target and names this
# one in it.
add_library(ZLIB::ZLIB INTERFACE IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES INTERFACE_LINK_LIBRARIES rg_zlib)
set(ZLIB_INCLUDE_DIR "${RHYTHMGRAFT_ZLIB_SOURCE}" CACHE PATH "" FORCE)
set(ZLIB_LIBRARY rg_zlib CACHE STRING "" FORCE)

# libzip with its own build, reading and writing plain and deflated members
# only: no encryption, no other compressors, none of its programs.
foreach(option IN ITEMS ENABLE_COMMONCRYPTO ENABLE_GNUTLS ENABLE_MBEDTLS ENABLE_OPENSSL ENABLE_WINDOWS_CRYPTO
                        ENABLE_BZIP2 ENABLE_LZMA ENABLE_ZSTD BUILD_TOOLS BUILD_REGRESS BUILD_EXAMPLES BUILD_DOC
                        BUILD_SHARED_LIBS LIBZIP_DO_INSTALL)
  set(${option} OFF CACHE BOOL "" FORCE)
endforeach()
set(CMAKE_POLICY_DEFAULT_CMP0063 NEW)
add_subdirectory("${RHYTHMGRAFT_LIBZIP_SOURCE}" "${CMAKE_BINARY_DIR}/deps/libzip" EXCLUDE_FROM_ALL SYSTEM)
# Its public header leaves some pointers' nullability unsaid, which clang
# says at every one of its sources.
target_compile_options(zip PRIVATE -Wno-nullability-completeness)
set(LIBZIP_LIBRARY zip CACHE STRING "" FORCE)
set(LIBZIP_INCLUDE_DIR "${RHYTHMGRAFT_LIBZIP_SOURCE}/lib" CACHE PATH "" FORCE)

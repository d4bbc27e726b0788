# Cross-compiling for 32-bit Windows with mingw-w64 (posix threads): the flavour that ships.
set(KAVOR_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Debian's wine script runs 32-bit programs with the 32-bit loader.
set(KAVOR_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads): the test flavour, which runs under 64-bit
# Wine on every machine, also where the kernel refuses 32-bit programs.
set(KAVOR_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Debian's wine script picks the 32-bit loader whenever wine32 is installed: call the 64-bit one directly
# (scripts/wine-env.sh sets WINELOADER to it).
set(KAVOR_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

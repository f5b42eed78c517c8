# Cross build for 32-bit Windows with MinGW-w64 (posix thread model), tests run
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PGDTA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PGDTA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PGDTA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PGDTA_MINGW_PREFIX}-windres)
set(CMAKE_AR ${PGDTA_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PGDTA_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PGDTA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic: every double operation rounds to 64 bits as on x86-64,
# where x87 code would carry 80-bit intermediates.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The C++ runtime, libgcc and winpthread go into each binary, so that the DLLs
# and test programs need nothing beyond the DLLs of Windows itself.
set(PGDTA_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${PGDTA_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${PGDTA_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${PGDTA_MINGW_STATIC_RUNTIME}")

find_program(PGDTA_WINE NAMES wine)
if(PGDTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PGDTA_WINE})
endif()

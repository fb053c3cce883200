# 32-bit Windows with Debian's mingw-w64 (POSIX threads), run under Wine;
# the static Qt is CMAKE_PREFIX_PATH (packaging/windows/build).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(NETID_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NETID_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NETID_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NETID_MINGW_PREFIX}-windres)

# Libraries and headers from the target's trees only; programs are ours.
set(CMAKE_FIND_ROOT_PATH /usr/${NETID_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes linked in: no DLL a plain Windows lacks.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

set(NETID_WINDOWS_IMAGE ON CACHE BOOL "Build netid.exe as the hardened release image")

# Cross-building netid for 32-bit Windows with Debian's mingw-w64 (POSIX
# threads) and running what was built under Wine. Pass the static Qt with
# -DCMAKE_PREFIX_PATH=<prefix>; packaging/windows/build does all of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(NETID_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NETID_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NETID_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NETID_MINGW_PREFIX}-windres)

# Look for libraries and headers in the target's trees only (the mingw-w64
# runtime's and the Qt given in CMAKE_PREFIX_PATH); programs are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${NETID_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: the C and C++ runtimes linked in, so that
# netid.exe needs no DLL a plain Windows lacks.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The release image (packaging/windows/image.cmake) is what this build is for.
set(NETID_WINDOWS_IMAGE ON CACHE BOOL "Build netid.exe as the hardened release image")

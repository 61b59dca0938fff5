# 32-bit Windows console deliverables: Debian's MinGW-w64 cross compiler,
# linked statically so that the programs need no DLL beside the system's.
# The console streams keep the C library's default text mode: a player's
# console ends lines in CR LF, and the programs rely on the library to turn
# that into "\n" and back.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
# A file's status with its 64-bit size (stat is then _stat64), so that a file
# of 2 GiB or more is not taken for one of its size less 4 GiB.
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# 32-bit Linux deliverables: the host's g++ in 32-bit mode (Debian's
# g++-multilib), linked statically so that the programs run on any x86 Linux
# without the player's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER g++)
# A static program is loaded at its link address, yet Debian's g++ compiles
# position-independent code by default: in 32-bit code, which has no
# addressing relative to the instruction pointer, that costs a call in every
# function that reaches a global and a register for the rest of it. The
# baseline stays the compiler's i686.
# 64-bit file sizes in the status of a file, so that a file of 2 GiB or more
# is seen as such instead of failing its stat with EOVERFLOW.
set(CMAKE_CXX_FLAGS_INIT "-m32 -fno-pie -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static -no-pie")

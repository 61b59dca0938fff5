# 32-bit Linux deliverables: the host's g++ in 32-bit mode (Debian's
# g++-multilib), linked statically so that the programs run on any x86 Linux
# without the player's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")

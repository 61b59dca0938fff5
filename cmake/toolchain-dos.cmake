# Real-mode DOS .COM programs for a 386 or later: the host g++ in 16-bit mode,
# freestanding, with the kit's own runtime (dos/) in place of a C library.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
# Nothing links without the runtime, so CMake's compiler check only compiles.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND g++ -print-file-name=include
                OUTPUT_VARIABLE kit_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kit_dos_include ${CMAKE_CURRENT_LIST_DIR}/../dos/include ABSOLUTE)

# The runtime's headers come first; stdint.h, stddef.h and stdarg.h are the
# compiler's own freestanding ones (its limits.h reaches for a C library's,
# so the runtime has its own, made from the compiler's predefined limits).
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-pic -fno-pie -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-fno-stack-protector -ffunction-sections -fdata-sections \
-nostdinc -isystem ${kit_dos_include} -isystem ${kit_gcc_include}")
# DOSBox at its default speed runs some 3,000 instructions a millisecond:
# optimising across the programs and the runtime at link time removes the
# calls between the file layer and the streams, and makes the files smaller.
# Padding for alignment only adds instructions that DOSBox executes one by one.
string(APPEND CMAKE_CXX_FLAGS_INIT
       " -flto -fno-align-functions -fno-align-jumps -fno-align-loops -fno-align-labels")
# One optimisation level for the whole build, the fastest in scripts/bench_dos.sh;
# what runs once per run is marked cold in the source and built small. Only
# what the source declares inline is built into its callers: copies of every
# small function in every walk would leave PATCHER.COM too little room in its
# code segment, and the walks' helpers that pay for it are declared inline.
set(CMAKE_CXX_FLAGS_RELEASE "-O3 -fno-inline-functions -DNDEBUG" CACHE STRING
    "Flags of the DOS release build")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "Flags of a smaller, slower DOS build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -no-pie -Wl,--gc-sections -flto=auto")

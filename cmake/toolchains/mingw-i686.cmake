# 32-bit Windows (i686-w64-mingw32), Debian package g++-mingw-w64-i686.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORBELL_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# SSE2 arithmetic instead of x87: x87 keeps excess precision in registers, so float
# results would depend on register allocation and differ from the 64-bit and Linux builds.
# Hosts built with other compilers only keep the stack 4-byte aligned, so every function
# that needs 16-byte aligned stack data realigns it itself.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")

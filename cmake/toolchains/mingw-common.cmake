# Shared part of the mingw-w64 cross toolchains; the including file sets QUORBELL_MINGW_TARGET.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model of Debian's mingw-w64 gives the full C++ thread library; it is
# linked in statically below, like libgcc and libstdc++, so the DLL needs only system DLLs.
set(CMAKE_C_COMPILER ${QUORBELL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORBELL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORBELL_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORBELL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No time stamp in the image, so the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Release images carry no symbol table; hosts read only the export table.
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

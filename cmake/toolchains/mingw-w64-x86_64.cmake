# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads variant, so
# std::thread and std::mutex work) and runs the results under Wine.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLMAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLMAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMAR_MINGW_TRIPLE}-windres)

# Fully static against the compiler's own libraries (libgcc, libstdc++, winpthread): the .exe
# then needs only system DLLs and runs under Wine without copying DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests (and GoogleTest's case discovery) run the .exe files through Wine.
find_program(QUILLMAR_WINE NAMES wine wine64 NO_CMAKE_FIND_ROOT_PATH)
if(QUILLMAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QUILLMAR_WINE}")
endif()

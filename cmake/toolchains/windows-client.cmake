# The whole Windows client cross-built against the toolchain folder that scripts/windows-toolchain
# builds (preset windows-cross). The folder's name depends on the recipe, so the script says where
# it is; configuring stops with the command to run when it has not been built yet.
execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows-toolchain" --print-prefix
    OUTPUT_VARIABLE quillmar_windows_toolchain
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${quillmar_windows_toolchain}/.complete")
    message(FATAL_ERROR "The Windows toolchain is not built yet: run scripts/windows-toolchain "
                        "(about 45 minutes on two cores, once per recipe).")
endif()
include("${quillmar_windows_toolchain}/quillmar-toolchain.cmake")
# Qt is shared and brings the compiler's runtime DLLs, which the deploy folder ships: the client
# links the same runtime instead of a static copy of its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
# libpng is static; so is the zlib under it (Debian's libz-mingw-w64-dev has both kinds).
set(ZLIB_USE_STATIC_LIBS ON)

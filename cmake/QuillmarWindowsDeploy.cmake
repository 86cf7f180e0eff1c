# The Windows client's deploy folder and installer, for the cross build against
# scripts/windows-toolchain (preset windows-cross):
#   quillmar_deploy     build/windows-cross/deploy: quillmar.exe, the Qt DLLs, the plugins it
#                       loads and the MinGW runtime; then every DLL any of them imports is checked
#                       to be there or a system DLL (objdump -p)
#   quillmar_installer  build/windows-cross/quillmar-<version>-windows-x64.exe (Debian's makensis)
if(NOT WIN32 OR NOT QUILLMAR_WINDOWS_TOOLCHAIN)
    return()
endif()

set(QUILLMAR_DEPLOY_DIR "${PROJECT_BINARY_DIR}/deploy")
set(quillmar_qt_dlls Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Concurrent)
# Plugins, by folder: the platform, image formats the client reads (the photo, the tray of
# icons), TLS through Schannel, and connectivity from the Network List Manager. The style is
# Fusion, built into Qt6Widgets, so no style plugin is needed.
set(quillmar_qt_plugins
    platforms/qwindows
    imageformats/qjpeg imageformats/qico
    tls/qschannelbackend tls/qcertonlybackend
    networkinformation/qnetworklistmanager)
find_program(QUILLMAR_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(QUILLMAR_MAKENSIS makensis)
get_filename_component(mingw_gcc_dir "${CMAKE_CXX_COMPILER}" REALPATH)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE quillmar_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE quillmar_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
set(quillmar_runtime_dlls "${quillmar_libstdcxx}" "${quillmar_libgcc}"
    "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll")

add_custom_target(quillmar_deploy ALL
    COMMAND "${CMAKE_COMMAND}"
            "-DDEPLOY_DIR=${QUILLMAR_DEPLOY_DIR}"
            "-DCLIENT=$<TARGET_FILE:quillmar>"
            "-DTOOLCHAIN=${QUILLMAR_WINDOWS_TOOLCHAIN}"
            "-DQT_DLLS=${quillmar_qt_dlls}"
            "-DQT_PLUGINS=${quillmar_qt_plugins}"
            "-DRUNTIME_DLLS=${quillmar_runtime_dlls}"
            "-DOBJDUMP=${QUILLMAR_MINGW_OBJDUMP}"
            "-DSTRIP=x86_64-w64-mingw32-strip"
            -P "${PROJECT_SOURCE_DIR}/cmake/windows_deploy.cmake"
    DEPENDS quillmar
    COMMENT "Deploying the Windows client into ${QUILLMAR_DEPLOY_DIR}"
    VERBATIM)

if(QUILLMAR_MAKENSIS)
    set(QUILLMAR_INSTALLER
        "${PROJECT_BINARY_DIR}/quillmar-${PROJECT_VERSION}-windows-x64.exe")
    add_custom_command(OUTPUT "${QUILLMAR_INSTALLER}"
        COMMAND "${QUILLMAR_MAKENSIS}" -V2 -WX
                "-DVERSION=${PROJECT_VERSION}"
                "-DDEPLOY_DIR=${QUILLMAR_DEPLOY_DIR}"
                "-DOUT_FILE=${QUILLMAR_INSTALLER}"
                "-DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE"
                "-DICON_FILE=${PROJECT_SOURCE_DIR}/assets/windows/quillmar.ico"
                "${PROJECT_SOURCE_DIR}/assets/windows/installer.nsi"
        DEPENDS quillmar_deploy "${PROJECT_SOURCE_DIR}/assets/windows/installer.nsi"
                "${PROJECT_SOURCE_DIR}/LICENSE"
        VERBATIM)
    add_custom_target(quillmar_installer ALL DEPENDS "${QUILLMAR_INSTALLER}")
endif()

# The Windows client's deploy folder and installer, for the cross build against
# scripts/windows-toolchain (preset windows-cross):
#   quillmar_deploy     build/windows-cross/deploy: quillmar.exe, the Qt DLLs, the plugins it
#                       loads and the MinGW runtime; then every DLL any of them imports is checked
#                       to be there or a system DLL (objdump -p)
#   quillmar_installer  build/windows-cross/quillmar-<version>-windows-x64.exe (Debian's makensis)
# For what builds on them (QuillmarWindowsPackages.cmake, when present):
#   QUILLMAR_DEPLOY_DIR        the deploy folder
#   QUILLMAR_DEPLOY_STAMP      a file written last by every deploy: depend on it to be remade
#                              whenever the folder is (the target quillmar_deploy orders it)
#   QUILLMAR_DEPLOY_FILE_LIST  the folder's files, one relative path a line ('/' between folders)
#   QUILLMAR_INSTALLER         the NSIS installer (only where makensis is found)
if(NOT WIN32 OR NOT QUILLMAR_WINDOWS_TOOLCHAIN)
    return()
endif()

set(QUILLMAR_DEPLOY_DIR "${PROJECT_BINARY_DIR}/deploy")
set(QUILLMAR_DEPLOY_STAMP "${PROJECT_BINARY_DIR}/deploy.stamp")
set(QUILLMAR_DEPLOY_FILE_LIST "${PROJECT_BINARY_DIR}/deploy-files.txt")
# The same list as NSIS lines for installer.nsi: the files to install and the list the installer
# writes beside them, from which upgrades and the uninstaller remove exactly what it installed.
set(quillmar_installer_files "${PROJECT_BINARY_DIR}/installer-files.nsh")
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

# Signing (cmake/windows_sign.cmake, FILES=<what to sign>) where that script exists; it decides
# itself from QUILLMAR_SIGN_PKCS12 whether to sign. The toolchain's versions.txt ships when the
# toolchain wrote one. A script or file that appears later makes the build configure again.
set(quillmar_sign_script "${PROJECT_SOURCE_DIR}/cmake/windows_sign.cmake")
set(quillmar_toolchain_versions "${QUILLMAR_WINDOWS_TOOLCHAIN}/versions.txt")
set(quillmar_deploy_inputs
    "${PROJECT_SOURCE_DIR}/cmake/windows_deploy.cmake"
    "${PROJECT_SOURCE_DIR}/cmake/windows_file_list.cmake")
foreach(dll IN LISTS quillmar_qt_dlls)
    list(APPEND quillmar_deploy_inputs "${QUILLMAR_WINDOWS_TOOLCHAIN}/bin/${dll}.dll")
endforeach()
foreach(plugin IN LISTS quillmar_qt_plugins)
    list(APPEND quillmar_deploy_inputs "${QUILLMAR_WINDOWS_TOOLCHAIN}/plugins/${plugin}.dll")
endforeach()
list(APPEND quillmar_deploy_inputs ${quillmar_runtime_dlls})
set(quillmar_sign_inputs)
if(EXISTS "${quillmar_sign_script}")
    set(quillmar_sign_inputs "${quillmar_sign_script}")
endif()
if(NOT EXISTS "${quillmar_sign_script}" OR
   NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/QuillmarWindowsPackages.cmake")
    # A folder's time changes when a file is added to it.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}")
endif()
if(EXISTS "${quillmar_toolchain_versions}")
    list(APPEND quillmar_deploy_inputs "${quillmar_toolchain_versions}")
else()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUILLMAR_WINDOWS_TOOLCHAIN}")
endif()

# Redone whenever the client is relinked or any of its inputs changes; the stamp comes last.
add_custom_command(
    OUTPUT "${QUILLMAR_DEPLOY_STAMP}" "${QUILLMAR_DEPLOY_FILE_LIST}" "${quillmar_installer_files}"
    COMMAND "${CMAKE_COMMAND}"
            "-DDEPLOY_DIR=${QUILLMAR_DEPLOY_DIR}"
            "-DCLIENT=$<TARGET_FILE:quillmar>"
            "-DTOOLCHAIN=${QUILLMAR_WINDOWS_TOOLCHAIN}"
            "-DQT_DLLS=${quillmar_qt_dlls}"
            "-DQT_PLUGINS=${quillmar_qt_plugins}"
            "-DRUNTIME_DLLS=${quillmar_runtime_dlls}"
            "-DOBJDUMP=${QUILLMAR_MINGW_OBJDUMP}"
            "-DSTRIP=x86_64-w64-mingw32-strip"
            "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DFILE_LIST=${QUILLMAR_DEPLOY_FILE_LIST}"
            "-DINSTALLER_FILES=${quillmar_installer_files}"
            "-DSTAMP=${QUILLMAR_DEPLOY_STAMP}"
            -P "${PROJECT_SOURCE_DIR}/cmake/windows_deploy.cmake"
    DEPENDS quillmar ${quillmar_deploy_inputs} ${quillmar_sign_inputs}
    COMMENT "Deploying the Windows client into ${QUILLMAR_DEPLOY_DIR}"
    VERBATIM)
add_custom_target(quillmar_deploy ALL DEPENDS "${QUILLMAR_DEPLOY_STAMP}")

if(QUILLMAR_MAKENSIS)
    set(QUILLMAR_INSTALLER
        "${PROJECT_BINARY_DIR}/quillmar-${PROJECT_VERSION}-windows-x64.exe")
    set(quillmar_sign_installer)
    if(quillmar_sign_inputs)
        set(quillmar_sign_installer
            COMMAND "${CMAKE_COMMAND}" "-DFILES=${QUILLMAR_INSTALLER}"
                    "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" -P "${quillmar_sign_script}")
    endif()
    # Made again whenever the deploy folder is: it depends on the stamp, not only on the target.
    add_custom_command(OUTPUT "${QUILLMAR_INSTALLER}"
        COMMAND "${QUILLMAR_MAKENSIS}" -V2 -WX
                "-DVERSION=${PROJECT_VERSION}"
                "-DINSTALLER_FILES=${quillmar_installer_files}"
                "-DOUT_FILE=${QUILLMAR_INSTALLER}"
                "-DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE"
                "-DICON_FILE=${PROJECT_SOURCE_DIR}/assets/windows/quillmar.ico"
                "${PROJECT_SOURCE_DIR}/assets/windows/installer.nsi"
        ${quillmar_sign_installer}
        DEPENDS "${QUILLMAR_DEPLOY_STAMP}" "${quillmar_installer_files}"
                "${PROJECT_SOURCE_DIR}/assets/windows/installer.nsi"
                "${PROJECT_SOURCE_DIR}/LICENSE"
                "${PROJECT_SOURCE_DIR}/assets/windows/quillmar.ico"
                ${quillmar_sign_inputs}
        COMMENT "Making the Windows installer ${QUILLMAR_INSTALLER}"
        VERBATIM)
    add_custom_target(quillmar_installer ALL DEPENDS "${QUILLMAR_INSTALLER}")
    add_dependencies(quillmar_installer quillmar_deploy)
endif()

# The MSI and the checksums, where that file exists.
include("${CMAKE_CURRENT_LIST_DIR}/QuillmarWindowsPackages.cmake" OPTIONAL)

# The packages beside the NSIS installer, for company IT (included at the end of
# QuillmarWindowsDeploy.cmake, which defines QUILLMAR_DEPLOY_DIR and the rest):
#   quillmar_msi        quillmar-<version>-windows-x64.msi: the deploy folder as a Windows
#                       Installer package per machine (Debian's wixl, assets/windows/quillmar.wxs),
#                       signed like the installer when a certificate is given
#   quillmar_checksums  SHA256SUMS of the packages, written after they are signed
# Both targets exist even where wixl is missing, so that a build naming them does not fail; the
# MSI target then says why there is no MSI.
if(NOT QUILLMAR_DEPLOY_DIR OR NOT QUILLMAR_DEPLOY_STAMP OR NOT QUILLMAR_DEPLOY_FILE_LIST)
    return()
endif()

find_program(QUILLMAR_WIXL wixl)
set(quillmar_packages)
set(quillmar_package_targets)
set(quillmar_packages_dir "${PROJECT_SOURCE_DIR}/cmake")

if(QUILLMAR_WIXL)
    set(QUILLMAR_MSI "${PROJECT_BINARY_DIR}/quillmar-${PROJECT_VERSION}-windows-x64.msi")
    add_custom_command(OUTPUT "${QUILLMAR_MSI}"
        COMMAND "${CMAKE_COMMAND}"
                "-DDEPLOY_DIR=${QUILLMAR_DEPLOY_DIR}"
                "-DFILE_LIST=${QUILLMAR_DEPLOY_FILE_LIST}"
                "-DVERSION=${PROJECT_VERSION}"
                "-DWXS=${PROJECT_SOURCE_DIR}/assets/windows/quillmar.wxs"
                "-DICON=${PROJECT_SOURCE_DIR}/assets/windows/quillmar.ico"
                "-DOUT=${QUILLMAR_MSI}"
                "-DWIXL=${QUILLMAR_WIXL}"
                -P "${quillmar_packages_dir}/windows_msi.cmake"
        COMMAND "${CMAKE_COMMAND}" "-DFILES=${QUILLMAR_MSI}"
                -P "${quillmar_packages_dir}/windows_sign.cmake"
        DEPENDS "${QUILLMAR_DEPLOY_STAMP}" "${QUILLMAR_DEPLOY_FILE_LIST}"
                "${PROJECT_SOURCE_DIR}/assets/windows/quillmar.wxs"
                "${PROJECT_SOURCE_DIR}/assets/windows/quillmar.ico"
                "${quillmar_packages_dir}/windows_msi.cmake"
                "${quillmar_packages_dir}/windows_sign.cmake"
        COMMENT "Making the Windows Installer package ${QUILLMAR_MSI}"
        VERBATIM)
    add_custom_target(quillmar_msi ALL DEPENDS "${QUILLMAR_MSI}")
    add_dependencies(quillmar_msi quillmar_deploy)
    list(APPEND quillmar_packages "${QUILLMAR_MSI}")
    list(APPEND quillmar_package_targets quillmar_msi)
else()
    add_custom_target(quillmar_msi
        COMMAND "${CMAKE_COMMAND}" -E echo
                "No MSI: wixl is not installed (Debian packages wixl and msitools, see scripts/setup)"
        VERBATIM)
endif()

if(QUILLMAR_INSTALLER AND TARGET quillmar_installer)
    list(APPEND quillmar_packages "${QUILLMAR_INSTALLER}")
    list(APPEND quillmar_package_targets quillmar_installer)
endif()

if(quillmar_packages)
    set(QUILLMAR_CHECKSUMS "${PROJECT_BINARY_DIR}/SHA256SUMS")
    add_custom_command(OUTPUT "${QUILLMAR_CHECKSUMS}"
        COMMAND "${CMAKE_COMMAND}" "-DFILES=${quillmar_packages}" "-DOUT=${QUILLMAR_CHECKSUMS}"
                -P "${quillmar_packages_dir}/windows_checksums.cmake"
        DEPENDS ${quillmar_packages} "${quillmar_packages_dir}/windows_checksums.cmake"
        COMMENT "Writing ${QUILLMAR_CHECKSUMS}"
        VERBATIM)
    add_custom_target(quillmar_checksums ALL DEPENDS "${QUILLMAR_CHECKSUMS}")
    add_dependencies(quillmar_checksums ${quillmar_package_targets})
else()
    add_custom_target(quillmar_checksums
        COMMAND "${CMAKE_COMMAND}" -E echo "No SHA256SUMS: no Windows package is made here"
        VERBATIM)
endif()

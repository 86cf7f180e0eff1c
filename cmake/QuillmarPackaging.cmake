# Packages of the client made by CPack. On Linux: a .deb (`cpack -G DEB` in the build folder, or
# `cmake --build <build> --target package`) holding the executable (installed by
# src/CMakeLists.txt), its desktop entry, icons and manual page, its change log and a Debian
# copyright file. Tests, tools and benchmarks have no install rules, so they never reach a
# package; tests/package checks what the .deb holds.
include(GNUInstallDirs)

set(QUILLMAR_PACKAGE_MAINTAINER "Quillmar developers <quillmar@ombrelan.com.tr>"
    CACHE STRING "Maintainer field of the client's packages (Name <address>)")
set(QUILLMAR_PACKAGE_HOMEPAGE "https://${QUILLMAR_DOWNLOAD_HOST}/download/quillmar/")

set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Ombrelan")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QUILLMAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "employee time tracking client")
# Continuation lines of the control file's Description: at most 80 columns each.
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmar signs an employee in to the company's installation and, while\n"
    "tracking is on, sends a picture of the main screen at the interval the\n"
    "installation sets. Web pages start and stop tracking through quillmar: links.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
# Folders that install() creates on the way, not only those it names, get these modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(linux_assets "${PROJECT_SOURCE_DIR}/assets/linux")
    set(package_dir "${PROJECT_BINARY_DIR}/package")
    install(FILES "${linux_assets}/quillmar.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${PROJECT_SOURCE_DIR}/assets/quillmar-256.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
            RENAME quillmar.png)
    install(FILES "${PROJECT_SOURCE_DIR}/assets/quillmar.svg"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

    # The copyright file quotes the font's licence from the copy kept beside the font, so the
    # two cannot drift apart.
    file(READ "${PROJECT_SOURCE_DIR}/assets/fonts/LICENSE-DejaVu.txt" dejavu_copyright)
    string(REGEX MATCH "\nFiles: \\*\n(Copyright:[^\n]*\n( [^\n]*\n)*License: bitstream-vera\n( [^\n]*\n)*)"
           dejavu_match "${dejavu_copyright}")
    if(NOT CMAKE_MATCH_1)
        message(FATAL_ERROR "assets/fonts/LICENSE-DejaVu.txt has no bitstream-vera stanza")
    endif()
    string(REGEX REPLACE " +\n" "\n" QUILLMAR_DEJAVU_STANZA "${CMAKE_MATCH_1}")
    string(STRIP "${QUILLMAR_DEJAVU_STANZA}" QUILLMAR_DEJAVU_STANZA)
    configure_file("${linux_assets}/copyright.in" "${package_dir}/copyright" @ONLY)
    install(FILES "${package_dir}/copyright"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}")

    # Debian wants the change log and the manual page compressed with gzip -9n: no name and no
    # time stamp in the header, so the same sources give the same bytes.
    find_program(QUILLMAR_GZIP gzip REQUIRED)
    configure_file("${linux_assets}/quillmar.1.in" "${package_dir}/quillmar.1" @ONLY)
    add_custom_command(OUTPUT "${package_dir}/changelog.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/assets/changelog.txt"
                "${package_dir}/changelog"
        COMMAND "${QUILLMAR_GZIP}" -9nf "${package_dir}/changelog"
        DEPENDS "${PROJECT_SOURCE_DIR}/assets/changelog.txt"
        VERBATIM)
    add_custom_command(OUTPUT "${package_dir}/quillmar.1.gz"
        COMMAND "${QUILLMAR_GZIP}" -9nkf "${package_dir}/quillmar.1"
        DEPENDS "${package_dir}/quillmar.1"
        VERBATIM)
    add_custom_target(quillmar_package_files ALL
        DEPENDS "${package_dir}/changelog.gz" "${package_dir}/quillmar.1.gz")
    install(FILES "${package_dir}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}")
    install(FILES "${package_dir}/quillmar.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${linux_assets}/lintian-overrides"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
            RENAME "${CPACK_PACKAGE_NAME}")

    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLMAR_PACKAGE_HOMEPAGE}")
    # dpkg-shlibdeps names the packages of every shared library the executable links.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # Under Wayland the screen is captured through the desktop portal, a D-Bus service that no
    # library dependency brings in; the desktop supplies the portal's backend.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal")
endif()

include(CPack)

# cmake -P script of the target quillmar_msi (QuillmarWindowsPackages.cmake): the Windows Installer
# package of a deploy folder.
#   cmake -DDEPLOY_DIR=<deploy folder> -DFILE_LIST=<its list> -DVERSION=<major.minor.build>
#         -DWXS=<quillmar.wxs> -DICON=<quillmar.ico> -DOUT=<package.msi> -DWIXL=<wixl>
#         -P windows_msi.cmake
# FILE_LIST is the deploy's list of the folder (one relative path a line, '/' between folders),
# the same list the NSIS installer is made from. The script writes those files (all but
# quillmar.exe, which quillmar.wxs names itself for its shortcut) as a WiX fragment beside OUT,
# then runs wixl on both. Each file is a component of its own whose GUID is derived from the
# file's path in the folder, so a file keeps its component from one version to the next.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS DEPLOY_DIR FILE_LIST VERSION WXS ICON OUT WIXL)
    if("${${variable}}" STREQUAL "")
        message(FATAL_ERROR "windows_msi.cmake: ${variable} is not given")
    endif()
endforeach()
# Windows Installer compares the first three fields of ProductVersion, each within its range.
# NextVersion, the next build number, bounds the versions a package replaces (quillmar.wxs).
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" OR
   CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER_EQUAL 65535)
    message(FATAL_ERROR "windows_msi.cmake: ${VERSION} is not a package version "
                        "(major.minor.build: major and minor at most 255, build below 65535)")
endif()
math(EXPR next_build "${CMAKE_MATCH_3} + 1")
set(next_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_build}")
if(NOT EXISTS "${DEPLOY_DIR}/quillmar.exe")
    message(FATAL_ERROR "windows_msi.cmake: no quillmar.exe in ${DEPLOY_DIR}")
endif()

# Component GUIDs are name-based (SHA-1) in a namespace of this package's own.
set(guid_namespace "DF221133-E020-4ACE-8724-6EE1BC842C78")

file(STRINGS "${FILE_LIST}" files)
list(REMOVE_ITEM files "quillmar.exe")
list(SORT files)
set(folders "")
foreach(file IN LISTS files)
    # The names go into XML and through wixl's preprocessor, which would read "$(" and "<" as its
    # own; the deploy folder holds nothing but plain names.
    if(NOT file MATCHES "^[A-Za-z0-9_+-][A-Za-z0-9_.+-]*(/[A-Za-z0-9_+-][A-Za-z0-9_.+-]*)*$")
        message(FATAL_ERROR "windows_msi.cmake: a name the package cannot carry: ${file}")
    endif()
    if(NOT EXISTS "${DEPLOY_DIR}/${file}")
        message(FATAL_ERROR "windows_msi.cmake: ${file} is listed but not in ${DEPLOY_DIR}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)

# One folder's components, then its sub-folders, nested as on disk.
function(quillmar_msi_folder folder indent out_text)
    set(text "")
    foreach(file IN LISTS files)
        get_filename_component(parent "${file}" DIRECTORY)
        if(NOT parent STREQUAL folder)
            continue()
        endif()
        get_filename_component(name "${file}" NAME)
        string(MD5 hash "${file}")
        string(UUID guid NAMESPACE "${guid_namespace}" NAME "${file}" TYPE SHA1 UPPER)
        string(APPEND text
            "${indent}<Component Id=\"c${hash}\" Guid=\"${guid}\" Win64=\"yes\">\n"
            "${indent}  <File Id=\"f${hash}\" Name=\"${name}\" "
            "Source=\"$(var.DeployDir)/${file}\" KeyPath=\"yes\"/>\n"
            "${indent}</Component>\n")
        list(APPEND components "c${hash}")
    endforeach()
    foreach(child IN LISTS folders)
        get_filename_component(parent "${child}" DIRECTORY)
        if(child STREQUAL "" OR NOT parent STREQUAL folder)
            continue()
        endif()
        get_filename_component(name "${child}" NAME)
        string(MD5 hash "${child}/")
        quillmar_msi_folder("${child}" "${indent}  " child_text)
        string(APPEND text "${indent}<Directory Id=\"d${hash}\" Name=\"${name}\">\n"
                           "${child_text}${indent}</Directory>\n")
    endforeach()
    set(${out_text} "${text}" PARENT_SCOPE)
    set(components "${components}" PARENT_SCOPE)
endfunction()

# Folders that hold only folders still need their entries: every ancestor of a folder is one.
foreach(folder IN LISTS folders)
    while(NOT folder STREQUAL "")
        list(APPEND folders "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)

set(components "")
quillmar_msi_folder("" "      " tree)
set(refs "")
foreach(component IN LISTS components)
    string(APPEND refs "      <ComponentRef Id=\"${component}\"/>\n")
endforeach()

get_filename_component(out_dir "${OUT}" DIRECTORY)
get_filename_component(out_name "${OUT}" NAME_WLE)
set(fragment "${out_dir}/${out_name}-files.wxs")
file(WRITE "${fragment}.new"
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- Written by cmake/windows_msi.cmake from ${DEPLOY_DIR}. -->\n"
    "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
    "  <Fragment>\n"
    "    <DirectoryRef Id=\"INSTALLDIR\">\n"
    "${tree}"
    "    </DirectoryRef>\n"
    "  </Fragment>\n"
    "  <Fragment>\n"
    "    <ComponentGroup Id=\"QuillmarDeployedFiles\">\n"
    "${refs}"
    "    </ComponentGroup>\n"
    "  </Fragment>\n"
    "</Wix>\n")
file(RENAME "${fragment}.new" "${fragment}")

# wixl takes sources relative to the folder it runs in (absolute ones fail), so it runs in the
# deploy folder. It writes into its output as it goes: a package cut short must not keep the
# final name.
file(RELATIVE_PATH icon "${DEPLOY_DIR}" "${ICON}")
file(REMOVE "${OUT}" "${OUT}.new")
execute_process(
    COMMAND "${WIXL}" -a x64
            -D "Version=${VERSION}" -D "NextVersion=${next_version}"
            -D "DeployDir=." -D "IconFile=${icon}"
            -o "${OUT}.new" "${WXS}" "${fragment}"
    WORKING_DIRECTORY "${DEPLOY_DIR}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUT}.new")
    message(FATAL_ERROR "wixl failed (${result}) on ${WXS}")
endif()
file(RENAME "${OUT}.new" "${OUT}")
file(SIZE "${OUT}" bytes)
math(EXPR kibibytes "${bytes} / 1024")
list(LENGTH files count)
math(EXPR count "${count} + 1")
message(STATUS "Windows Installer package: ${OUT} (version ${VERSION}), ${count} files, "
               "${kibibytes} KiB")

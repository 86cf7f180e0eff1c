# cmake -P script of the target quillmar_deploy (QuillmarWindowsDeploy.cmake): fills DEPLOY_DIR
# afresh, signs quillmar.exe where cmake/windows_sign.cmake exists, and checks that every DLL that
# an executable or DLL there imports is either there too or one of Windows' own (as Wine ships
# them). Then it writes what the folder holds (windows_file_list.cmake: FILE_LIST and
# INSTALLER_FILES), and STAMP last.
cmake_minimum_required(VERSION 3.25)
file(REMOVE "${STAMP}")
file(REMOVE_RECURSE "${DEPLOY_DIR}")
file(MAKE_DIRECTORY "${DEPLOY_DIR}")
file(COPY "${CLIENT}" DESTINATION "${DEPLOY_DIR}")
foreach(dll IN LISTS QT_DLLS)
    file(COPY "${TOOLCHAIN}/bin/${dll}.dll" DESTINATION "${DEPLOY_DIR}")
endforeach()
foreach(plugin IN LISTS QT_PLUGINS)
    get_filename_component(folder "${plugin}" DIRECTORY)
    file(COPY "${TOOLCHAIN}/plugins/${plugin}.dll" DESTINATION "${DEPLOY_DIR}/${folder}")
endforeach()
foreach(dll IN LISTS RUNTIME_DLLS)
    file(COPY "${dll}" DESTINATION "${DEPLOY_DIR}")
endforeach()

file(GLOB_RECURSE binaries "${DEPLOY_DIR}/*.exe" "${DEPLOY_DIR}/*.dll")
execute_process(COMMAND "${STRIP}" --strip-unneeded ${binaries} COMMAND_ERROR_IS_FATAL ANY)
# Signed after stripping, which would drop the signature; the script decides whether to sign.
if(EXISTS "${SOURCE_DIR}/cmake/windows_sign.cmake")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DFILES=${DEPLOY_DIR}/quillmar.exe" "-DSOURCE_DIR=${SOURCE_DIR}"
                -P "${SOURCE_DIR}/cmake/windows_sign.cmake"
        COMMAND_ERROR_IS_FATAL ANY)
endif()
# What the toolchain was made from, when it says.
if(EXISTS "${TOOLCHAIN}/versions.txt")
    file(COPY "${TOOLCHAIN}/versions.txt" DESTINATION "${DEPLOY_DIR}")
endif()

# Windows' own DLLs, as Wine provides them, and the API sets that stand for them.
file(GLOB system_dlls RELATIVE "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
     "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll")
list(TRANSFORM system_dlls TOLOWER)
file(GLOB deployed RELATIVE "${DEPLOY_DIR}" "${DEPLOY_DIR}/*.dll")
list(TRANSFORM deployed TOLOWER)
set(missing)
foreach(binary IN LISTS binaries)
    execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REPLACE "DLL Name: " "" name "${import}")
        string(TOLOWER "${name}" name)
        if(NOT name IN_LIST system_dlls AND NOT name IN_LIST deployed AND
           NOT name MATCHES "^(api|ext)-ms-")
            list(APPEND missing "${binary}: ${name}")
        endif()
    endforeach()
endforeach()
if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "DLLs missing from the deploy folder:\n  ${text}")
endif()

# What the folder now holds, for the installer and the packages.
include("${CMAKE_CURRENT_LIST_DIR}/windows_file_list.cmake")

file(GLOB_RECURSE everything "${DEPLOY_DIR}/*")
set(bytes 0)
foreach(file IN LISTS everything)
    file(SIZE "${file}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR mebibytes "${bytes} / 1048576")
file(TOUCH "${STAMP}")
message(STATUS "Deploy folder: ${DEPLOY_DIR}, ${mebibytes} MiB, every import found")

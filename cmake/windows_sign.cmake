# cmake -P script that signs Windows files in place with osslsigncode (Authenticode, SHA-256):
#   cmake -DFILES=<file>[;<file>...] [-DDESCRIPTION=<text>] [-DOSSLSIGNCODE=<program>]
#         -P windows_sign.cmake
# The certificate comes from the environment of the build, never from the CMake cache, so that
# it stays out of CMakeCache.txt and the build's logs:
#   QUILLMAR_SIGN_PKCS12          the PKCS#12 file with the key and its certificate chain
#   QUILLMAR_SIGN_PASSWORD        its password (may be unset for a file without one)
#   QUILLMAR_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional)
# Without QUILLMAR_SIGN_PKCS12 each file is left as it is, with one line saying it is unsigned.
# The password never reaches a command line (where ps would show it): osslsigncode reads it from
# a file in a folder only this user can enter, removed again before the script ends; and it is
# blotted out of any output that is printed.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED DESCRIPTION OR DESCRIPTION STREQUAL "")
    set(DESCRIPTION "Quillmar")
endif()
if(FILES STREQUAL "")
    message(FATAL_ERROR "windows_sign.cmake: no FILES given")
endif()
foreach(file IN LISTS FILES)
    if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "windows_sign.cmake: not a file to sign: ${file}")
    endif()
endforeach()

set(pkcs12 "$ENV{QUILLMAR_SIGN_PKCS12}")
if(pkcs12 STREQUAL "")
    foreach(file IN LISTS FILES)
        message(STATUS "Unsigned (QUILLMAR_SIGN_PKCS12 is not set): ${file}")
    endforeach()
    return()
endif()
# The build runs this script in its own folder, so a relative path would mean something else.
if(NOT IS_ABSOLUTE "${pkcs12}" OR NOT EXISTS "${pkcs12}" OR IS_DIRECTORY "${pkcs12}")
    message(FATAL_ERROR "QUILLMAR_SIGN_PKCS12 must be the absolute path of a PKCS#12 file, "
                        "not: ${pkcs12}")
endif()
if(NOT OSSLSIGNCODE)
    find_program(OSSLSIGNCODE osslsigncode)
endif()
if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "QUILLMAR_SIGN_PKCS12 is set, but osslsigncode is not installed "
                        "(Debian package osslsigncode)")
endif()

set(password "$ENV{QUILLMAR_SIGN_PASSWORD}")
set(timestamp_url "$ENV{QUILLMAR_SIGN_TIMESTAMP_URL}")

# Output shown to the user, with the password blotted out wherever it would appear.
function(quillmar_sign_fail file text)
    if(NOT password STREQUAL "")
        string(REPLACE "${password}" "<password>" text "${text}")
    endif()
    string(STRIP "${text}" text)
    message(FATAL_ERROR "Signing ${file} with osslsigncode failed:\n${text}")
endfunction()

foreach(file IN LISTS FILES)
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    # A private folder beside the file: made, closed to everyone else, and only then written.
    set(work "${folder}/.${name}.signing")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    file(CHMOD "${work}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(arguments sign -pkcs12 "${pkcs12}" -h sha256 -n "${DESCRIPTION}")
    if(NOT password STREQUAL "")
        file(TOUCH "${work}/password")
        file(CHMOD "${work}/password" PERMISSIONS OWNER_READ OWNER_WRITE)
        file(WRITE "${work}/password" "${password}")
        list(APPEND arguments -readpass "${work}/password")
    endif()
    if(NOT timestamp_url STREQUAL "")
        list(APPEND arguments -ts "${timestamp_url}")
    endif()
    # An MSI's signature covers its streams; the extended one (MsiDigitalSignatureEx) also covers
    # the package's metadata, as Windows' own signing tool does.
    if(name MATCHES "\\.[mM][sS][iI]$")
        list(APPEND arguments -add-msi-dse)
    endif()
    # osslsigncode never writes over its input: it signs into the private folder, and the signed
    # file then replaces the original in one rename.
    list(APPEND arguments -in "${file}" -out "${work}/${name}")
    execute_process(COMMAND "${OSSLSIGNCODE}" ${arguments}
                    RESULT_VARIABLE result
                    OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT EXISTS "${work}/${name}")
        file(REMOVE_RECURSE "${work}")
        quillmar_sign_fail("${file}" "${output}")
    endif()
    # The new file has osslsigncode's default mode: programs and libraries stay executable.
    if(name MATCHES "\\.([eE][xX][eE]|[dD][lL][lL])$")
        file(CHMOD "${work}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${work}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    file(RENAME "${work}/${name}" "${file}")
    file(REMOVE_RECURSE "${work}")
    if(timestamp_url STREQUAL "")
        message(STATUS "Signed (no time stamp): ${file}")
    else()
        message(STATUS "Signed and time-stamped: ${file}")
    endif()
endforeach()

# cmake -P script of the target quillmar_checksums (QuillmarWindowsPackages.cmake): SHA-256 of each
# package, in the format `sha256sum -c` reads, into a file beside them.
#   cmake -DFILES=<package>[;<package>...] -DOUT=<folder>/SHA256SUMS -P windows_checksums.cmake
# Every package must lie in OUT's folder, so that the file names its lines carry are those a
# download beside it has. Runs after signing: the sums are those of the files as shipped.
cmake_minimum_required(VERSION 3.25)

if(FILES STREQUAL "" OR OUT STREQUAL "")
    message(FATAL_ERROR "windows_checksums.cmake: FILES and OUT are needed")
endif()
get_filename_component(folder "${OUT}" DIRECTORY)
set(names "")
foreach(file IN LISTS FILES)
    get_filename_component(parent "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    if(NOT parent STREQUAL folder OR NOT EXISTS "${file}")
        message(FATAL_ERROR "windows_checksums.cmake: no package ${name} in ${folder}")
    endif()
    list(APPEND names "${name}")
endforeach()
list(SORT names)
set(text "")
foreach(name IN LISTS names)
    file(SHA256 "${folder}/${name}" sum)
    string(APPEND text "${sum}  ${name}\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
list(JOIN names ", " listed)
message(STATUS "SHA-256 of ${listed}: ${OUT}")

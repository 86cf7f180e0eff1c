# Makes the client's .deb from the build tree, as `cpack -G DEB` does for a person, into OUT and
# unpacks it into OUT/root for the package tests. Run with
#   cmake -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DOUT=<folder> -P make_package.cmake
# OUT is emptied first: a package left by an earlier run must not pass for this one.
foreach(variable CPACK CONFIG OUT)
    if(NOT ${variable})
        message(FATAL_ERROR "make_package.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${CONFIG}" -B "${OUT}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack -G DEB failed (${result})")
endif()

file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} .deb files in ${OUT}, not one: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -x "${debs}" "${OUT}/root" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${debs} failed (${result})")
endif()

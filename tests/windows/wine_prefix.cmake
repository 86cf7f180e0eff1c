# Every Wine run of this project uses a private prefix under the build directory, so tests
# never touch ~/.wine and never wait for a prompt: no Gecko or Mono installers (their DLLs are
# disabled), no debug chatter, and no X display even when one is set.
set(QUILLMAR_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for the tests")
find_program(QUILLMAR_WINEBOOT wineboot REQUIRED)
find_program(QUILLMAR_WINESERVER NAMES wineserver wineserver-stable REQUIRED)
find_program(QUILLMAR_ENV env REQUIRED)

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${QUILLMAR_ENV}" -u DISPLAY "WINEPREFIX=${QUILLMAR_WINEPREFIX}" "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=" ${CMAKE_CROSSCOMPILING_EMULATOR})

# wine_action(<create|start|stop> <variable>): the command line of one action as a list.
function(wine_action action variable)
    set(${variable}
        "${CMAKE_COMMAND}" "-DACTION=${action}" "-DPREFIX=${QUILLMAR_WINEPREFIX}"
        "-DWINEBOOT=${QUILLMAR_WINEBOOT}" "-DWINESERVER=${QUILLMAR_WINESERVER}"
        -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine_prefix_action.cmake"
        PARENT_SCOPE)
endfunction()

# The stamp is written last, inside the prefix: a creation cut short leaves no stamp and is
# redone from scratch by the next build.
set(wine_stamp "${QUILLMAR_WINEPREFIX}/.quillmar-ready")
wine_action(create wine_create)
add_custom_command(OUTPUT "${wine_stamp}"
    COMMAND ${wine_create}
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/wine_prefix_action.cmake"
    COMMENT "Creating the Wine prefix for the Windows tests (once)"
    VERBATIM)
add_custom_target(quillmar_wine_prefix ALL DEPENDS "${wine_stamp}")

# One Wine session spans the whole CTest run. A session started inside a test would pass the
# test's output pipe on to Wine's service processes, and CTest would wait for them to exit
# (about 3 s per test).
wine_action(start wine_start)
wine_action(stop wine_stop)
list(JOIN wine_start "\" \"" wine_start)
list(JOIN wine_stop "\" \"" wine_stop)
file(WRITE "${CMAKE_BINARY_DIR}/CTestCustom.cmake"
    "set(CTEST_CUSTOM_PRE_TEST [[\"${wine_start}\"]])\n"
    "set(CTEST_CUSTOM_POST_TEST [[\"${wine_stop}\"]])\n")

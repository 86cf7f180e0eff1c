# cmake -DACTION=create|start|stop -DPREFIX=dir -DWINEBOOT=prog -DWINESERVER=prog
#       -P wine_prefix_action.cmake
#   create  makes a fresh prefix and writes PREFIX/.quillmar-ready once it is complete
#   start   starts a Wine session (server and service processes) that outlives single runs
#   stop    ends that session
# Every Wine program is given /dev/null as its input and output: the service processes Wine
# starts live as long as the server, and a pipe they inherited would keep its reader waiting.
set(timeout_seconds 300)
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)

set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})

if(ACTION STREQUAL "create")
    # A first start takes 10-30 s; a hung one is stopped by the timeout instead of blocking.
    file(REMOVE_RECURSE "${PREFIX}")
    execute_process(COMMAND "${WINEBOOT}" -i
        TIMEOUT ${timeout_seconds} RESULT_VARIABLE boot_result ${quiet})
    # The server writes the registry files when it exits; the prefix is complete only then.
    execute_process(COMMAND "${WINESERVER}" -w
        TIMEOUT ${timeout_seconds} RESULT_VARIABLE wait_result ${quiet})
    if(NOT boot_result EQUAL 0 OR NOT wait_result EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
        execute_process(COMMAND "${WINESERVER}" -k ${quiet})
        message(FATAL_ERROR "Could not create the Wine prefix ${PREFIX} "
                            "(wineboot: ${boot_result}, wineserver: ${wait_result}).")
    endif()
    file(TOUCH "${PREFIX}/.quillmar-ready")
elseif(ACTION STREQUAL "start")
    # The server lingers 60 s after its last client, so a run that never reaches "stop" still
    # leaves nothing behind for long.
    # A server still lingering from an earlier run (such as test discovery during the build)
    # is not persistent; wait for it to end so the one started here is.
    execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 60 ${quiet})
    execute_process(COMMAND "${WINESERVER}" -p60 TIMEOUT 60 ${quiet})
    execute_process(COMMAND "${WINEBOOT}" TIMEOUT ${timeout_seconds} RESULT_VARIABLE boot_result
        ${quiet})
    if(NOT boot_result EQUAL 0)
        message(WARNING "Wine session did not start (wineboot: ${boot_result}); "
                        "each test starts its own, which is slower.")
    endif()
elseif(ACTION STREQUAL "stop")
    execute_process(COMMAND "${WINESERVER}" -k TIMEOUT 60 ${quiet})
else()
    message(FATAL_ERROR "ACTION must be create, start or stop.")
endif()

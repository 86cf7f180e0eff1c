# One interface target carries the compile settings shared by every library, tool, test and
# benchmark: the language standard, warnings and Qt's strictness switches.
add_library(quillmar_settings INTERFACE)
target_compile_features(quillmar_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

option(QUILLMAR_WERROR "Treat compiler warnings as errors" OFF)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(quillmar_settings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wnull-dereference -Wimplicit-fallthrough)
    if(QUILLMAR_WERROR)
        target_compile_options(quillmar_settings INTERFACE -Werror)
    endif()
endif()

# Optimised builds on Linux, and so the package, are hardened as Debian hardens its own: checked
# buffer functions (_FORTIFY_SOURCE, which needs optimisation), stack canaries, and a relocation
# table made read-only after start-up (full RELRO with immediate binding). Sanitizer builds leave
# the fortified functions out: AddressSanitizer checks those calls itself.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(quillmar_settings INTERFACE -fstack-protector-strong)
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
        target_compile_options(quillmar_settings INTERFACE
            "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
    target_link_options(quillmar_settings INTERFACE "LINKER:-z,relro,-z,now")
endif()

# A unity build's objects overflow the 32767 sections of the PE/COFF object format.
if(MINGW)
    target_compile_options(quillmar_settings INTERFACE
        "$<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wa,-mbig-obj>")
endif()

# AddressSanitizer builds: the leak checker leaves third-party libraries' leaks alone.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address")
    target_sources(quillmar_settings INTERFACE
        "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.cpp>")
endif()

target_compile_definitions(quillmar_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER)

# quillmar_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable registered
# with CTest case by case. A cross build (the Windows programs run under Wine) registers each
# program as one test instead: every Wine start costs far more than a case, and listing the cases
# would start each program once more while building.
function(quillmar_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE quillmar_settings GTest::gtest ${T_LIBS})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
    else()
        gtest_discover_tests(${T_NAME}
            DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
    endif()
endfunction()

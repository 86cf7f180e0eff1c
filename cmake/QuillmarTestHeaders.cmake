# Precompiled headers for the test programs. Parsing GoogleTest, the standard library and Qt took
# most of the time a test source needed to compile; parsed once per build and loaded by every test
# source instead, the suite builds in far less time.
#
# GCC loads a precompiled header only where the compile options are the same as when it was made
# and every macro defined then is defined the same way. A header also must not bring a Qt module
# the test does not link: <QApplication> turns qApp into a cast to QApplication, whose type
# information UBSan's checks then need. So there is one donor per level, each with the headers of
# the modules it links: GoogleTest and the standard library, then QtCore, QtGui, QtWidgets.
# QtTest's headers stay out: they look at each test program's own QT_TESTCASE_BUILDDIR. Every
# source that reuses a header is built with -Winvalid-pch, so a header GCC refuses is reported
# rather than quietly parsed again. Clang refuses a header made with other -D options, so it
# builds without them.
option(QUILLMAR_TEST_PCH "Precompile the headers the test programs share (GCC only)" ON)

set(quillmar_pch_levels std core gui widgets)
set(quillmar_pch_std_links GTest::gtest)
set(quillmar_pch_std_headers
    <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <optional> <random> <string>
    <string_view> <thread> <utility> <vector>)
set(quillmar_pch_core_links Qt6::Core)
set(quillmar_pch_core_headers
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QEventLoop> <QFile>
    <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject> <QObject> <QPointer> <QProcess>
    <QRegularExpression> <QStandardPaths> <QString> <QStringList> <QTemporaryDir> <QThread>
    <QTimer> <QUrl>)
set(quillmar_pch_gui_links Qt6::Gui)
set(quillmar_pch_gui_headers <QGuiApplication> <QImage> <QPainter>)
set(quillmar_pch_widgets_links Qt6::Widgets)
set(quillmar_pch_widgets_headers <QApplication> <QLabel> <QPushButton> <QVBoxLayout> <QWidget>)

# The target that `name` stands for: itself, or the one it is an alias of.
function(quillmar_unaliased name result)
    get_target_property(aliased ${name} ALIASED_TARGET)
    if(aliased)
        set(name ${aliased})
    endif()
    set(${result} ${name} PARENT_SCOPE)
endfunction()

# The targets whose compile settings reach `target`: those it links and, through them, those
# they pass on (a library linked only for linking passes on nothing).
function(quillmar_usage_targets target result)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        quillmar_unaliased(${current} current)
        if(current IN_LIST seen)
            continue()
        endif()
        set(links "")
        if(current STREQUAL target)
            get_target_property(links ${current} LINK_LIBRARIES)
        else()
            get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
        endif()
        list(APPEND seen ${current})
        foreach(item IN LISTS links)
            if(TARGET "${item}")
                list(APPEND queue "${item}")
            endif()
        endforeach()
    endwhile()
    set(${result} ${seen} PARENT_SCOPE)
endfunction()

# quillmar_use_test_pch(<directory>): every program and library defined in the directory and
# those below it that uses GoogleTest reuses the richest precompiled header whose modules it links.
function(quillmar_use_test_pch directory)
    if(NOT QUILLMAR_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(donor_source "${CMAKE_BINARY_DIR}/generated/quillmar_pch_donor.cpp")
    file(CONFIGURE OUTPUT "${donor_source}" CONTENT "// Only makes the precompiled header.\n")
    # Each level links what the one before it links, and more.
    set(links quillmar_settings)
    set(headers "")
    set(levels "")
    foreach(level IN LISTS quillmar_pch_levels)
        set(available ON)
        foreach(module IN LISTS quillmar_pch_${level}_links)
            if(NOT TARGET ${module})
                set(available OFF)
            endif()
        endforeach()
        if(NOT available)
            break()
        endif()
        list(APPEND links ${quillmar_pch_${level}_links})
        list(APPEND headers ${quillmar_pch_${level}_headers})
        add_library(quillmar_pch_${level} STATIC "${donor_source}")
        target_link_libraries(quillmar_pch_${level} PRIVATE ${links})
        target_precompile_headers(quillmar_pch_${level} PRIVATE ${headers})
        list(APPEND levels ${level})
    endforeach()

    set(directories ${directory})
    while(directories)
        list(POP_FRONT directories current)
        get_property(below DIRECTORY "${current}" PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${below})
        get_property(targets DIRECTORY "${current}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR target MATCHES "^quillmar_pch_")
                continue()
            endif()
            quillmar_usage_targets(${target} usage)
            # -pthread (from some pkg-config modules) defines a macro the headers look at.
            set(pthread OFF)
            foreach(used IN LISTS usage)
                get_target_property(options ${used} INTERFACE_COMPILE_OPTIONS)
                if(options MATCHES "-pthread")
                    set(pthread ON)
                endif()
            endforeach()
            if(pthread)
                continue()
            endif()
            set(donor "")
            foreach(level IN LISTS levels)
                set(linked ON)
                foreach(module IN LISTS quillmar_pch_${level}_links)
                    quillmar_unaliased(${module} module)
                    if(NOT module IN_LIST usage)
                        set(linked OFF)
                    endif()
                endforeach()
                if(NOT linked)
                    break()
                endif()
                set(donor quillmar_pch_${level})
            endforeach()
            if(donor)
                target_precompile_headers(${target} REUSE_FROM ${donor})
                target_compile_options(${target} PRIVATE -Winvalid-pch)
            endif()
        endforeach()
    endwhile()
endfunction()

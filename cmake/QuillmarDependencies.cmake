# Every third-party library, found once. scripts/setup installs them on Debian 12;
# vcpkg.json lists the same set for Windows builds.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent Test)
# Qt's SVG module serves the build machine only: the asset generator (assets/tools) and the tests
# that hold the client's bitmaps and drawn glyphs to their SVGs. The client never links it, so a
# Qt built without it (the Windows cross build) builds the client.
if(QUILLMAR_BUILD_TESTS)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)
else()
    find_package(Qt6 6.4 QUIET OPTIONAL_COMPONENTS Svg)
endif()
if(UNIX AND NOT APPLE)
    find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
    pkg_check_modules(gio REQUIRED IMPORTED_TARGET gio-2.0)
    # The X11 screen grab through shared memory.
    pkg_check_modules(xcbshm REQUIRED IMPORTED_TARGET xcb xcb-shm)
endif()
pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(deflate REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(turbojpeg REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(jpeg REQUIRED IMPORTED_TARGET libjpeg)
find_package(PNG REQUIRED)

if(QUILLMAR_BUILD_TESTS OR QUILLMAR_BUILD_BENCH)
    pkg_check_modules(httplib REQUIRED IMPORTED_TARGET cpp-httplib)
    find_package(OpenSSL REQUIRED)
endif()
if(QUILLMAR_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(QUILLMAR_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()

# The capture controller: scheduler, cycle driving, upload and the server-driven settings.

# Parsing and applying the settings replies: Qt Core only, so it is tested on its own.
add_library(quillmar_capture_settings STATIC capture_settings.h capture_settings.cpp)
target_include_directories(quillmar_capture_settings PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(quillmar_capture_settings PUBLIC quillmar_settings quillmar_common Qt6::Core)

add_library(quillmar_capture STATIC
    capture_paths.h capture_paths.cpp
    capture_session.h capture_session.cpp
    img_tools.h img_tools.cpp
    upload.h upload.cpp)
target_include_directories(quillmar_capture PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(quillmar_capture
    PUBLIC quillmar_settings quillmar_capture_settings quillmar_cycle quillmar_net
           quillmar_session quillmar_platform Qt6::Core Qt6::Gui Qt6::Concurrent)

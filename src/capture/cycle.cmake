# quillmar_cycle: the pixel and file work of one capture cycle (no Qt).
add_library(quillmar_cycle STATIC
    ${CMAKE_CURRENT_LIST_DIR}/cycle_buffer_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cycle_file_identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cycle_file_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cycle_processor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cycle_file_replace.cpp)
target_include_directories(quillmar_cycle PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(quillmar_cycle PUBLIC quillmar_settings quillmar_common quillmar_imaging)
# Compiled on its own in a unity build: CycleProcessor::State holds this file's anonymous-namespace
# types, which GCC reports (-Wsubobject-linkage) when the file is included into another.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cycle_processor.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Build-time configuration: the stored-record cipher's key and nonce (hex) and the vendor
# download host. Their defaults are kept here and nowhere else. Changing the key or nonce
# makes records stored by earlier builds unreadable (their users sign in again).
set(QUILLMAR_CIPHER_KEY_HEX
    "6b1f0c3e9a4d27b85e60f1a3c9d4e7b2081f5a6c3d9e2b7f4a1c8e5d0b6f3a97"
    CACHE STRING "32-byte key of the stored-record cipher, as 64 hex digits")
set(QUILLMAR_CIPHER_NONCE_HEX "3c7a91e40f2d5b68"
    CACHE STRING "8-byte nonce of the stored-record cipher, as 16 hex digits")
set(QUILLMAR_DOWNLOAD_HOST "indir.ombrelan.com.tr"
    CACHE STRING "Host of the vendor download page (https://HOST/download/quillmar/)")

string(LENGTH "${QUILLMAR_CIPHER_KEY_HEX}" _key_len)
string(LENGTH "${QUILLMAR_CIPHER_NONCE_HEX}" _nonce_len)
if(NOT _key_len EQUAL 64 OR NOT QUILLMAR_CIPHER_KEY_HEX MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "QUILLMAR_CIPHER_KEY_HEX must be 64 hex digits")
endif()
if(NOT _nonce_len EQUAL 16 OR NOT QUILLMAR_CIPHER_NONCE_HEX MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "QUILLMAR_CIPHER_NONCE_HEX must be 16 hex digits")
endif()

set(QUILLMAR_VERSION_TEXT "v${PROJECT_VERSION}")
# Windows answers a proxy's NTLM and Negotiate with the signed-in user (SSPI); elsewhere Qt
# cannot finish NTLM without a password, so such proxies are refused up front.
if(WIN32)
    set(QUILLMAR_SYSTEM_PROXY_SIGN_ON true)
else()
    set(QUILLMAR_SYSTEM_PROXY_SIGN_ON false)
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in"
               "${CMAKE_BINARY_DIR}/generated/quillmar/build_config.h" @ONLY)
add_library(quillmar_build_config INTERFACE)
target_include_directories(quillmar_build_config INTERFACE "${CMAKE_BINARY_DIR}/generated")

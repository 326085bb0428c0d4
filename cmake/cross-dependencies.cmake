# What both cross toolchains take from outside the compiler: OpenSSL built for the target, which
# `scripts/setup windows|aarch64` keeps in the user's cache folder (scripts/openssl-cross), and
# Boost's and nlohmann/json's headers from include folders that hold nothing else, never the
# host's whole /usr/include (cmake/cross). Set ostrel_cross_target (windows-x86_64 or
# linux-aarch64) and ostrel_cross_need (scripts/setup's word for it) before including this.
get_filename_component(ostrel_source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

execute_process(COMMAND ${ostrel_source_dir}/scripts/openssl-cross --find ${ostrel_cross_target}
  OUTPUT_VARIABLE ostrel_openssl_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE openssl_result)
if(NOT openssl_result EQUAL 0)
  message(FATAL_ERROR "OpenSSL for ${ostrel_cross_target} is not in the cache folder: "
    "run scripts/setup ${ostrel_cross_need} (once, and again after the cache was cleared)")
endif()
# The prefix moves with its key and may have been cleared and made again since the last
# configure: OpenSSL is looked up afresh each time, never taken from an earlier configure.
foreach(found OPENSSL_INCLUDE_DIR OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY SSL_EAY LIB_EAY)
  unset(${found} CACHE)
endforeach()

set(OPENSSL_ROOT_DIR ${ostrel_openssl_prefix})
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_DIR ${ostrel_source_dir}/cmake/cross)
set(nlohmann_json_DIR ${ostrel_source_dir}/cmake/cross)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

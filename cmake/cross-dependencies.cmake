# What both cross toolchains take from outside the compiler: OpenSSL built for the target from
# Debian's source (scripts/openssl-cross, run here when the user's cache folder lacks it), and
# include folders that hold only Boost's and nlohmann/json's headers, never the host's whole
# /usr/include. Set ostrel_cross_target before including this.
get_filename_component(ostrel_source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The toolchain file is read again for every compiler check; the work below is done once.
if(NOT DEFINED CACHE{OSTREL_CROSS_OPENSSL})
  message(STATUS "OpenSSL for ${ostrel_cross_target}: reusing it or building it once (several minutes)")
  execute_process(COMMAND ${ostrel_source_dir}/scripts/openssl-cross ${ostrel_cross_target}
    OUTPUT_VARIABLE openssl_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE openssl_result)
  if(NOT openssl_result EQUAL 0)
    message(FATAL_ERROR "building OpenSSL for ${ostrel_cross_target} failed (scripts/openssl-cross)")
  endif()
  set(OSTREL_CROSS_OPENSSL ${openssl_prefix} CACHE PATH "OpenSSL built for the target")

  get_filename_component(header_cache ${openssl_prefix}/../../headers ABSOLUTE)
  foreach(headers boost nlohmann)
    file(MAKE_DIRECTORY ${header_cache}/${headers}-include)
    file(CREATE_LINK /usr/include/${headers} ${header_cache}/${headers}-include/${headers} SYMBOLIC)
  endforeach()
  set(OSTREL_HEADER_CACHE ${header_cache} CACHE PATH "Boost's and nlohmann/json's headers alone")
endif()

set(OPENSSL_ROOT_DIR ${OSTREL_CROSS_OPENSSL})
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_DIR ${ostrel_source_dir}/cmake/cross)
set(nlohmann_json_DIR ${ostrel_source_dir}/cmake/cross)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

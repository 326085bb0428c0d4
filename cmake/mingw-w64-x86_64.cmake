# Cross-building the Windows program (x86-64) with Debian's mingw-w64, posix thread model.
# Dependencies come from a cache folder under the source tree's build folder: OpenSSL built for
# Windows from Debian's source (scripts/openssl-mingw64, run here when missing), and include
# folders that hold only Boost's and nlohmann/json's headers, never the host's whole /usr/include.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Every program is one .exe needing only Windows' own DLLs: the C++ runtime and the thread
# library are linked in, since Windows machines do not have mingw-w64's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

get_filename_component(ostrel_source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(ostrel_cache ${ostrel_source_dir}/build/cache)

# Runs ctest's and test discovery's Windows programs under Wine, in this build's Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ostrel_source_dir}/scripts/wine-run)

# The toolchain file is read again for every compiler check; the work below is done once.
if(NOT DEFINED CACHE{OSTREL_WINDOWS_OPENSSL})
  message(STATUS "OpenSSL for Windows: building it once into ${ostrel_cache} (several minutes) or reusing it")
  execute_process(COMMAND ${ostrel_source_dir}/scripts/openssl-mingw64 ${ostrel_cache}
    OUTPUT_VARIABLE openssl_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE openssl_result)
  if(NOT openssl_result EQUAL 0)
    message(FATAL_ERROR "building OpenSSL for Windows failed (scripts/openssl-mingw64)")
  endif()
  set(OSTREL_WINDOWS_OPENSSL ${openssl_prefix} CACHE PATH "OpenSSL built for Windows")

  foreach(headers boost nlohmann)
    file(MAKE_DIRECTORY ${ostrel_cache}/${headers}-include)
    file(CREATE_LINK /usr/include/${headers} ${ostrel_cache}/${headers}-include/${headers} SYMBOLIC)
  endforeach()
endif()

set(OPENSSL_ROOT_DIR ${OSTREL_WINDOWS_OPENSSL})
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_DIR ${ostrel_source_dir}/cmake/windows)
set(nlohmann_json_DIR ${ostrel_source_dir}/cmake/windows)
set(OSTREL_HEADER_CACHE ${ostrel_cache})

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${OSTREL_WINDOWS_OPENSSL})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

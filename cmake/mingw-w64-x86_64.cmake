# Cross-building the Windows program (x86-64) with Debian's mingw-w64, posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Every program is one .exe needing only Windows' own DLLs: the C++ runtime and the thread
# library are linked in, since Windows machines do not have mingw-w64's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(ostrel_cross_target windows-x86_64)
set(ostrel_cross_need windows)
include(${CMAKE_CURRENT_LIST_DIR}/cross-dependencies.cmake)
# Runs ctest's and test discovery's Windows programs under Wine, in this build's Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ostrel_source_dir}/scripts/wine-run)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ostrel_openssl_prefix})

# Cross-building the Linux program for 64-bit ARM with Debian's g++ 12 for aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Every program fully static, so qemu-user runs the test programs without the target's libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(ostrel_cross_target linux-aarch64)
set(ostrel_cross_need aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-dependencies.cmake)
# Runs ctest's aarch64 programs under qemu-user (no binfmt set-up needed).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${ostrel_openssl_prefix})

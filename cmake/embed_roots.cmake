# Writes a C++ source holding every PEM root certificate found in ROOTS_DIR (*.crt), in file
# name order, as the fallback trust list. Run at build time:
#   cmake -DROOTS_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_roots.cmake
# The output is only replaced when its content changes, so unchanged roots cause no rebuild.
if(NOT ROOTS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "embed_roots.cmake needs ROOTS_DIR and OUTPUT")
endif()

file(GLOB root_files "${ROOTS_DIR}/*.crt")
list(SORT root_files)
if(NOT root_files)
  message(FATAL_ERROR "no root certificates (*.crt) in ${ROOTS_DIR}; install ca-certificates")
endif()

set(entries "")
foreach(root_file IN LISTS root_files)
  file(READ "${root_file}" pem)
  string(STRIP "${pem}" pem)
  if(NOT pem MATCHES "^-----BEGIN CERTIFICATE-----\n[A-Za-z0-9+/=\n]+\n-----END CERTIFICATE-----$")
    message(FATAL_ERROR "${root_file} is not a single PEM certificate")
  endif()
  get_filename_component(name "${root_file}" NAME)
  string(APPEND entries "    // ${name}\n    R\"pem(${pem}\n)pem\",\n")
endforeach()
list(LENGTH root_files count)

file(WRITE "${OUTPUT}.new"
"// Generated at build time by cmake/embed_roots.cmake from ${ROOTS_DIR}; do not edit.
#include \"sdk/tls/fallback_roots.hpp\"

namespace ostrel {
namespace {

constexpr std::string_view roots[${count}] = {
${entries}};

}  // namespace

std::span<const std::string_view> fallback_roots() { return roots; }

}  // namespace ostrel
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

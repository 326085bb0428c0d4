# Sources that reach none of the precompiled headers (Asio, Beast, nlohmann/json) through their
# includes are compiled without them: loading the precompiled header costs two to three times
# what such a file takes to compile (0.8 s against 2.6 s of CPU for the stream cycle). A file
# that includes JSON keeps it: JSON compiled from source costs more than the load. The includes
# are read when CMake runs; a file that later gains or loses one still compiles right, only
# slower.

# Sets OUT to TRUE when FILE (a path under the source tree) includes an Asio, Beast or JSON
# header, directly or through the project's own headers.
function(ostrel_reaches_precompiled file out)
  get_property(known GLOBAL PROPERTY "ostrel_reaches_precompiled:${file}" SET)
  if(known)
    get_property(answer GLOBAL PROPERTY "ostrel_reaches_precompiled:${file}")
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  # Taken as no while it is being read, so that headers including each other end.
  set_property(GLOBAL PROPERTY "ostrel_reaches_precompiled:${file}" FALSE)
  set(answer FALSE)
  file(STRINGS ${file} includes REGEX "^#include [<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <(boost/asio|boost/beast|nlohmann)")
      set(answer TRUE)
      break()
    endif()
    if(line MATCHES "^#include \"([^\"]+)\"" AND EXISTS ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      ostrel_reaches_precompiled(${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1} reaches)
      if(reaches)
        set(answer TRUE)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "ostrel_reaches_precompiled:${file}" ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# Marks TARGET's own sources that reach none of them to skip its precompiled header.
function(ostrel_skip_pch_where_pure target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS ${path})
      continue()
    endif()
    ostrel_reaches_precompiled(${path} reaches)
    if(NOT reaches)
      set_source_files_properties(${path} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

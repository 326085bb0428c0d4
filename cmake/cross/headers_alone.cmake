# A header-only library of the host for the cross builds: an imported target whose include folder,
# in the build folder, holds a link to that library's headers and nothing else of /usr/include.
# Made at every configure, so there is nothing outside the build folder to go missing.
function(ostrel_headers_alone target name)
  if(NOT TARGET ${target})
    set(folder ${CMAKE_BINARY_DIR}/cross-headers/${name})
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK /usr/include/${name} ${folder}/${name} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${folder})
  endif()
endfunction()

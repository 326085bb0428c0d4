# Boost for the cross builds: the headers only, from a folder that holds nothing else.
if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OSTREL_HEADER_CACHE}/boost-include)
endif()

# nlohmann/json for the cross builds: its headers only, from a folder that holds nothing else.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OSTREL_HEADER_CACHE}/nlohmann-include)
endif()

# nlohmann/json for the cross builds: its headers only.
include(${CMAKE_CURRENT_LIST_DIR}/headers_alone.cmake)
ostrel_headers_alone(nlohmann_json::nlohmann_json nlohmann)

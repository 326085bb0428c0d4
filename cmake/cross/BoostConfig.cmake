# Boost for the cross builds: the headers only.
include(${CMAKE_CURRENT_LIST_DIR}/headers_alone.cmake)
ostrel_headers_alone(Boost::headers boost)

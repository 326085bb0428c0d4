// The compiled part of Boost.JSON that its event parser needs (error codes, its state stack and
// the memory that stack takes): only the frame reader and the outline of a message too large to
// keep use Boost.JSON, and nothing else may include these.
#include <boost/json/basic_parser.hpp>
#include <boost/json/storage_ptr.hpp>

#include <boost/json/detail/impl/default_resource.ipp>
#include <boost/json/detail/impl/except.ipp>
#include <boost/json/detail/impl/shared_resource.ipp>
#include <boost/json/detail/impl/stack.ipp>
#include <boost/json/impl/error.ipp>

// Boost.URL's compiled part: this library is its one home in the program, so nothing else
// may include <boost/url/src.hpp>.
#include <boost/url/src.hpp>

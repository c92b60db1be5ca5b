// The compiled parts of Boost.JSON and Boost.URL, in their header-only mode:
// Debian has no mingw-w64 build of either, and each library's src.hpp is
// meant to be included in exactly one translation unit of a program. fmt's
// compiled part comes with FMT_HEADER_ONLY, set for every user.

#include <boost/json/src.hpp>
#include <boost/url/src.hpp>

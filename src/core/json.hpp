#pragma once

// Generic JSON values: object members keep their document order.
#include <boost/json.hpp>

namespace tarnwick {
namespace json = boost::json;
}

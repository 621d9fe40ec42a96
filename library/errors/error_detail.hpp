#pragma once

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

namespace yvo::client {

// The outcome of one exchange with a node: the internal error code and the
// flat-interface code mapped from it with the origin the handler chose.
struct error_detail
{
    boost::system::error_code code;
    yvo_error_t error = yvo_e_ok;
};

} // namespace yvo::client

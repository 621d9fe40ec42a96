#pragma once

#include <boost/system/error_code.hpp>

#include <cerrno>

namespace yvo::util {

// The calling thread's errno as an error code of the system category.
inline boost::system::error_code last_system_error() noexcept
{
    return {errno, boost::system::system_category()};
}

} // namespace yvo::util

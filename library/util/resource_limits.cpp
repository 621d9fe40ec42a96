#include "util/resource_limits.hpp"

#include "util/system_error.hpp"

#include <sys/resource.h>

namespace yvo {

boost::system::error_code adjust_stack_size(std::size_t size) noexcept
{
    ::rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0) return util::last_system_error();
    if (limit.rlim_cur >= size) return {};
    limit.rlim_cur = size;
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) return util::last_system_error();
    return {};
}

std::pair<std::uint32_t, boost::system::error_code> get_max_filedesc_count() noexcept
{
    ::rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {0, util::last_system_error()};
    return {static_cast<std::uint32_t>(limit.rlim_cur), {}};
}

} // namespace yvo

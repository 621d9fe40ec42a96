#include "util/sys/thread_affinity.hpp"

#include <boost/system/errc.hpp>

#include <cerrno>

#include <pthread.h>
#include <sched.h>

namespace yvo::sys {

namespace {

constexpr std::size_t processor_count = 1024;

boost::system::error_code system_error(int value) noexcept
{
    return {value, boost::system::system_category()};
}

} // namespace

boost::system::error_code set_this_thread_priority(thread_priority priority) noexcept
{
    if (priority == unchanged_priority) return {};
    return set_thread_priority(::pthread_self(), priority);
}

boost::system::error_code set_thread_affinity(std::uint64_t thread, std::uint64_t mask) noexcept
{
    if (mask == 0) return make_error_code(boost::system::errc::invalid_argument);
    cpu_set_t * set = CPU_ALLOC(processor_count);
    if (set == nullptr) return make_error_code(boost::system::errc::not_enough_memory);
    const std::size_t size = CPU_ALLOC_SIZE(processor_count);
    CPU_ZERO_S(size, set);
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((mask >> bit) & 1U) CPU_SET_S(bit, size, set);
    }
    const int error = ::pthread_setaffinity_np(static_cast<pthread_t>(thread), size, set);
    CPU_FREE(set);
    return error != 0 ? system_error(error) : boost::system::error_code{};
}

boost::system::error_code set_this_thread_affinity(std::uint64_t mask) noexcept
{
    return set_thread_affinity(static_cast<std::uint64_t>(::pthread_self()), mask);
}

std::pair<std::uint64_t, boost::system::error_code> get_process_affinity() noexcept
{
    cpu_set_t * set = CPU_ALLOC(processor_count);
    if (set == nullptr) return {0, make_error_code(boost::system::errc::not_enough_memory)};
    const std::size_t size = CPU_ALLOC_SIZE(processor_count);
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) != 0) {
        const int error = errno;
        CPU_FREE(set);
        return {0, system_error(error)};
    }
    std::uint64_t mask = 0;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (CPU_ISSET_S(bit, size, set)) mask |= std::uint64_t{1} << bit;
    }
    CPU_FREE(set);
    return {mask, {}};
}

} // namespace yvo::sys

#include "client/handle/perf_tracker.hpp"

#include <mutex>
#include <shared_mutex>

namespace yvo::client {

void perf_tracker::append(std::string_view name, std::span<const perf::measurement> measurements)
{
    if (!enabled()) return;
    if (measurements.empty()) return;
    // Appenders share the lock: the vector grows safely on its own; the
    // exclusive side is for whole-list readers and clearing.
    const tbb::spin_rw_mutex::scoped_lock shared{lock_, /*write=*/false};
    profiles_.push_back(perf::function_profile{
        std::string{name}, perf::measurement_list{measurements.begin(), measurements.end()}});
}

std::vector<perf::function_profile> perf_tracker::profiles() const
{
    const tbb::spin_rw_mutex::scoped_lock exclusive{lock_, /*write=*/true};
    return {profiles_.begin(), profiles_.end()};
}

void perf_tracker::clear()
{
    const tbb::spin_rw_mutex::scoped_lock exclusive{lock_, /*write=*/true};
    profiles_.clear();
}

} // namespace yvo::client

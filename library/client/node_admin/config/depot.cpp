#include "client/node_admin/config/depot.hpp"

#include "util/cgroup.hpp"

#include <algorithm>
#include <thread>

namespace yvo::config {

std::uint16_t depot::usable_processors()
{
    const std::uint64_t allowed =
        std::min<std::uint64_t>(process_cgroup_cpu_limit(), std::thread::hardware_concurrency());
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(allowed, UINT16_MAX));
}

// Machines with fewer than eight usable processors get half the threads.
depot::rocksdb_config::rocksdb_config()
    : threads{usable_processors() < 8 ? 2u : 4u}, hi_threads{usable_processors() < 8 ? 1u : 2u},
      max_background_jobs{usable_processors() < 8 ? 3 : 6}
{
}

} // namespace yvo::config

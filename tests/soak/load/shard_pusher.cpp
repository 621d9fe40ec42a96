#include "client.hpp"
#include "pacing.hpp"
#include "row_columns.hpp"
#include "workers.hpp"

#include <array>
#include <exception>

namespace soak_load {

void run_shard_pusher(const load_context & load, writer_model & hourly, std::string & problem)
{
    try {
        client writer{load.uri, load.times};
        // Ten days, a month and two months of hours: pushes whose cost is in
        // the number of shards, not in their rows. With the pause below the
        // table gains about 100 000 shards in 20 minutes, and a full read of
        // it then takes about a second.
        static constexpr std::array<std::int64_t, 3> sizes{240, 720, 1'440};
        for (std::int64_t op = 0; load.running.load(); ++op) {
            const auto count = sizes[static_cast<std::size_t>(op % 3)];
            const auto first = hourly.reserve(count);
            const row_columns rows{hourly.writer(), first, count, op};
            const yvo_error_t error = writer.push(call_kind::push_shards, rows.table(hourly.table().c_str()));
            hourly.record_write(first, count, op, error == yvo_e_ok);
            load.hourly_reach_ms.store(row_time_ms(hourly.writer(), first + count));
            pause_between_calls(load.running, std::chrono::milliseconds{9'000});
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

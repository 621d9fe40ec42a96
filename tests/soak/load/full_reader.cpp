#include "client.hpp"
#include "pacing.hpp"
#include "rows.hpp"
#include "workers.hpp"

#include <exception>

namespace soak_load {

void run_full_reader(const load_context & load, std::string & problem)
{
    try {
        client reader{load.uri, load.times};
        while (load.running.load()) {
            // Every shard the hourly table's pushes have reached: the whole table.
            const std::int64_t end_ns = (start_s * 1000 + load.hourly_reach_ms.load()) * 1'000'000;
            const yvo_ts_range_t whole{{start_s, 0}, {end_ns / 1'000'000'000, end_ns % 1'000'000'000}};
            std::size_t rows = 0;
            if (end_ns > start_s * 1'000'000'000)
                reader.bulk_read(call_kind::full_read, hourly_table, whole, rows);
            pause_between_calls(load.running, std::chrono::milliseconds{1'000});
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

#include "client.hpp"
#include "pacing.hpp"
#include "rows.hpp"
#include "workers.hpp"

#include <array>
#include <exception>

namespace soak_load {

namespace {

// The reads' ranges end this far behind the first pusher, where every
// pusher has written.
constexpr std::int64_t behind_ms = 10'000;

// IN RANGE of `length_ms` ending behind what `reach_ms` says.
std::string recent_range(const std::atomic<std::int64_t> & reach_ms, std::int64_t length_ms)
{
    const std::int64_t begin = std::max<std::int64_t>(0, reach_ms.load() - behind_ms - length_ms);
    return " IN RANGE(" + time_literal(begin) + ", +" + std::to_string(length_ms) + "ms)";
}

yvo_ts_range_t recent_time_range(const std::atomic<std::int64_t> & reach_ms, std::int64_t length_ms)
{
    const std::int64_t begin = std::max<std::int64_t>(0, reach_ms.load() - behind_ms - length_ms);
    const std::int64_t begin_ns = (start_s * 1000 + begin) * 1'000'000;
    const std::int64_t end_ns = begin_ns + length_ms * 1'000'000;
    return {{begin_ns / 1'000'000'000, begin_ns % 1'000'000'000},
            {end_ns / 1'000'000'000, end_ns % 1'000'000'000}};
}

} // namespace

void run_reader(const load_context & load, int id, std::string & problem)
{
    try {
        client reader{load.uri, load.times};
        static constexpr std::array<call_kind, 5> kinds{call_kind::select, call_kind::group_by,
                                                        call_kind::bulk_read, call_kind::count_shared,
                                                        call_kind::count_single};
        for (std::size_t round = static_cast<std::size_t>(id); load.running.load(); ++round) {
            const call_kind kind = kinds[round % kinds.size()];
            const std::string table = kind == call_kind::count_single ? single_table : shared_table;
            // About 4 000 rows, 12 000 rows grouped, 3 000 rows and counts of 24 000 and 6 000 rows.
            switch (kind) {
            case call_kind::select:
                reader.query(kind, "SELECT $timestamp, w, k, v, s FROM " + table +
                                       recent_range(load.shared_reach_ms, 10'000));
                break;
            case call_kind::group_by:
                reader.query(kind, "SELECT w, count(k), sum(v) FROM " + table +
                                       recent_range(load.shared_reach_ms, 30'000) + " GROUP BY w");
                break;
            case call_kind::bulk_read: {
                std::size_t rows = 0;
                reader.bulk_read(kind, single_table, recent_time_range(load.single_reach_ms, 30'000), rows);
                break;
            }
            default: {
                const auto & reach =
                    kind == call_kind::count_single ? load.single_reach_ms : load.shared_reach_ms;
                reader.query(kind, "SELECT count(k) FROM " + table + recent_range(reach, 60'000));
                break;
            }
            }
            pause_between_calls(load.running, load.between(std::chrono::milliseconds{50}));
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

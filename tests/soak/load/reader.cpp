#include "client.hpp"
#include "pacing.hpp"
#include "rows.hpp"
#include "workers.hpp"

#include <array>
#include <exception>
#include <random>

namespace soak_load {

namespace {

// The counted hour: every writer keeps writing into it.
constexpr const char * counted_range = " IN RANGE(2024-01-01T06:00:00, +1h)";

std::int64_t random_minute_ms(std::mt19937_64 & random)
{
    return std::uniform_int_distribution<std::int64_t>{0, 24 * 60 - 10}(random) * 60'000;
}

} // namespace

void run_reader(const load_context & load, int id, std::string & problem)
{
    try {
        client reader{load.uri, load.times};
        std::mt19937_64 random{static_cast<std::uint64_t>(id) + 100};
        static constexpr std::array<call_kind, 5> kinds{call_kind::select, call_kind::group_by, call_kind::bulk_read,
                                                        call_kind::count_shared, call_kind::count_single};
        for (std::size_t round = static_cast<std::size_t>(id); load.running.load(); ++round) {
            const call_kind kind = kinds[round % kinds.size()];
            const std::string table = kind == call_kind::count_single ? single_table : shared_table;
            switch (kind) {
            case call_kind::select:
                reader.query(kind, "SELECT $timestamp, w, k, v, s FROM " + table + " IN RANGE(" +
                                       time_literal(random_minute_ms(random)) + ", +1min)");
                break;
            case call_kind::group_by:
                reader.query(kind, "SELECT w, count(k), sum(v) FROM " + table +
                                       " IN RANGE(2024-01-01T12:00:00, +5min) GROUP BY w");
                break;
            case call_kind::bulk_read: {
                const std::int64_t begin_s = day_start_s + random_minute_ms(random) / 1000;
                const yvo_ts_range_t range{{begin_s, 0}, {begin_s + 600, 0}};
                std::size_t rows = 0;
                reader.bulk_read(kind, single_table, range, rows);
                break;
            }
            default:
                reader.query(kind, "SELECT count(k) FROM " + table + counted_range);
                break;
            }
            pause_between_calls(load.running, std::chrono::milliseconds{50});
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

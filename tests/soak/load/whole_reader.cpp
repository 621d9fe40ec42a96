#include "client.hpp"
#include "pacing.hpp"
#include "rows.hpp"
#include "workers.hpp"

#include <array>
#include <exception>

namespace soak_load {

void run_whole_reader(const load_context & load, int id, std::string & problem)
{
    try {
        client reader{load.uri, load.times};
        // Counts and groups of the shared table, which every pusher and row
        // changer writes, and the bulk reader over the one-writer table: each
        // reads every row the table holds, millions of them within minutes.
        static constexpr std::array<call_kind, 5> kinds{call_kind::whole_count, call_kind::whole_group_by,
                                                        call_kind::whole_count, call_kind::whole_group_by,
                                                        call_kind::whole_bulk_read};
        for (std::size_t round = static_cast<std::size_t>(id); load.running.load(); ++round) {
            const call_kind kind = kinds[round % kinds.size()];
            switch (kind) {
            case call_kind::whole_count:
                reader.query(kind, std::string{"SELECT count(k), sum(v) FROM "} + shared_table);
                break;
            case call_kind::whole_group_by:
                reader.query(kind,
                             std::string{"SELECT w, count(k), sum(v) FROM "} + shared_table + " GROUP BY w");
                break;
            default: {
                const std::int64_t end_ns = (start_s * 1000 + load.single_reach_ms.load() + 1) * 1'000'000;
                const yvo_ts_range_t whole{{start_s, 0}, {end_ns / 1'000'000'000, end_ns % 1'000'000'000}};
                std::size_t rows = 0;
                reader.bulk_read(kind, single_table, whole, rows);
                break;
            }
            }
            pause_between_calls(load.running, std::chrono::milliseconds{10});
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

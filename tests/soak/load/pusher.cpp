#include "client.hpp"
#include "pacing.hpp"
#include "row_columns.hpp"
#include "workers.hpp"

#include <array>
#include <exception>

namespace soak_load {

void run_pusher(const load_context & load, int id, writer_model & shared, writer_model * single,
                std::string & problem)
{
    try {
        client writer{load.uri, load.times};
        // Pushes of three sizes, so that buffers of several sizes come and go.
        static constexpr std::array<std::int64_t, 3> sizes{100, 400, 1600};
        for (std::int64_t op = 0; load.running.load(); ++op) {
            const bool to_single = single != nullptr && op % 2 == 1;
            writer_model & model = to_single ? *single : shared;
            const auto count = sizes[static_cast<std::size_t>((op / 2 + id) % 3)];
            const auto kind = op % 4 < 2 ? call_kind::push_fast : call_kind::push_transactional;
            const auto first = model.reserve(count);
            const row_columns rows{model.writer(), first, count, op};
            const yvo_error_t error = writer.push(kind, rows.table(model.table().c_str()));
            model.record_write(first, count, op, error == yvo_e_ok);
            if (id == 0)
                (to_single ? load.single_reach_ms : load.shared_reach_ms)
                    .store(row_time_ms(model.writer(), first + count));
            pause_between_calls(load.running,
                                load.between(std::chrono::milliseconds{400}, std::chrono::milliseconds{200}));
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

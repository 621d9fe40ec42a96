#include "client.hpp"
#include "pacing.hpp"
#include "record_allocator.hpp"
#include "rows.hpp"
#include "workers.hpp"

#include <exception>
#include <random>
#include <vector>

namespace soak_load {

namespace {

std::string number_literal(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The range and condition that select exactly the row (w, k).
std::string row_selection(std::int64_t w, std::int64_t k)
{
    return " IN RANGE(" + time_literal(row_time_ms(w, k)) + ", +1ms) WHERE w = " + std::to_string(w) +
           " AND k = " + std::to_string(k);
}

std::string insert_text(const writer_model & model, std::int64_t first, std::int64_t count, std::int64_t op)
{
    std::string text = "INSERT INTO " + model.table() + " ($timestamp, w, k, op, v, s) VALUES ";
    const auto w = model.writer();
    for (std::int64_t k = first; k < first + count; ++k) {
        if (k != first) text += ", ";
        text += "(" + time_literal(row_time_ms(w, k)) + ", " + std::to_string(w) + ", " + std::to_string(k) +
                ", " + std::to_string(op) + ", " + number_literal(row_value(w, k)) + ", '" + row_text(w, k) +
                "')";
    }
    return text;
}

} // namespace

void run_row_changer(const load_context & load, int id, writer_model & shared, std::string & problem)
{
    try {
        client changer{load.uri, load.times};
        std::mt19937_64 random{static_cast<std::uint64_t>(id) + 1};
        // The rows this thread wrote that are surely there, for UPDATE and DELETE to pick from.
        std::vector<std::int64_t, record_allocator<std::int64_t>> present;
        const auto pick = [&] {
            return static_cast<std::size_t>(
                std::uniform_int_distribution<std::size_t>{0, present.size() - 1}(random));
        };
        const auto w = shared.writer();
        for (std::int64_t op = 0; load.running.load(); ++op) {
            const std::int64_t count = 1 + op % 8;
            const auto first = shared.reserve(count);
            const yvo_error_t inserted =
                changer.query(call_kind::insert, insert_text(shared, first, count, op));
            shared.record_write(first, count, op, inserted == yvo_e_ok);
            if (inserted == yvo_e_ok)
                for (std::int64_t k = first; k < first + count; ++k)
                    present.push_back(k);

            if (present.size() > 4) {
                const auto k = present[pick()];
                const double value = row_value(w, k) + 1000.0 * static_cast<double>(op + 1);
                const yvo_error_t updated = changer.query(
                    call_kind::update,
                    "UPDATE " + shared.table() + " SET v = " + number_literal(value) + row_selection(w, k));
                shared.record_update(k, value, updated == yvo_e_ok);
            }
            if (present.size() > 8 && op % 2 == 0) {
                const auto at = pick();
                const auto k = present[at];
                const yvo_error_t deleted =
                    changer.query(call_kind::remove, "DELETE FROM " + shared.table() + row_selection(w, k));
                shared.record_delete(k, deleted == yvo_e_ok);
                present[at] = present.back();
                present.pop_back();
            }
            pause_between_calls(load.running, load.between(std::chrono::milliseconds{100}));
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
}

} // namespace soak_load

#include "end_check.hpp"

#include "call_times.hpp"
#include "client.hpp"
#include "rows.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

namespace soak_load {

namespace {

constexpr std::size_t examples_kept = 12;

void note(check_outcome & outcome, const std::string & problem)
{
    ++outcome.problems;
    if (outcome.examples.size() < examples_kept) outcome.examples.push_back(problem);
}

std::int64_t int_cell(const yvo_point_result_t & cell)
{
    return static_cast<std::int64_t>(cell.payload[0]);
}

double double_cell(const yvo_point_result_t & cell)
{
    double value = 0;
    std::memcpy(&value, &cell.payload[0], sizeof value);
    return value;
}

// The rows of one writer seen so far, by k.
struct sightings
{
    const writer_model * model;
    std::vector<std::uint8_t> seen;
};

void judge_row(check_outcome & outcome, const std::string & table, const yvo_point_result_t * cells,
               std::map<std::int64_t, sightings> & writers)
{
    const std::string where = table + ": ";
    if (cells[0].type != yvo_query_result_timestamp || cells[1].type != yvo_query_result_int64 ||
        cells[2].type != yvo_query_result_int64 || cells[3].type != yvo_query_result_int64 ||
        cells[4].type != yvo_query_result_double || cells[5].type != yvo_query_result_string)
        return note(outcome, where + "a row with a NULL or mistyped cell");
    const auto w = int_cell(cells[1]);
    const auto k = int_cell(cells[2]);
    const std::string row = where + "row w=" + std::to_string(w) + " k=" + std::to_string(k) + ": ";
    const auto found = writers.find(w);
    if (found == writers.end() || k < 0 || k >= static_cast<std::int64_t>(found->second.seen.size()))
        return note(outcome, row + "unexpected (no writer of this table wrote it)");
    auto & writer = found->second;
    const auto ns = static_cast<std::int64_t>(cells[0].payload[0]) * 1'000'000'000 +
                    static_cast<std::int64_t>(cells[0].payload[1]);
    if (ns != row_time_ns(w, k)) return note(outcome, row + "at the wrong time");
    const std::string text{reinterpret_cast<const char *>(cells[5].payload[0]), cells[5].payload[1]};
    if (text != row_text(w, k)) return note(outcome, row + "text '" + text + "' was never written");
    auto & seen = writer.seen[static_cast<std::size_t>(k)];
    const std::string verdict = writer.model->judge(k, int_cell(cells[3]), double_cell(cells[4]), seen);
    if (seen < 255) ++seen;
    if (!verdict.empty()) note(outcome, row + verdict);
}

void check_table(client & reader, const checked_table & table, check_outcome & outcome)
{
    std::map<std::int64_t, sightings> writers;
    for (const writer_model * model : table.writers)
        writers[model->writer()] = {
            model, std::vector<std::uint8_t>(static_cast<std::size_t>(model->rows_reserved()))};
    std::int64_t reach_ms = 0;
    std::int64_t spacing_ms = 0;
    for (const writer_model * model : table.writers) {
        reach_ms = std::max(reach_ms, row_time_ms(model->writer(), model->rows_reserved()));
        spacing_ms = std::max(spacing_ms, row_spacing_ms_of(model->writer()));
    }
    // At most 60 000 rows of each writer a read: ten minutes of the shared
    // table, nearly seven years of the hourly one.
    const std::int64_t piece_ms = 60'000 * spacing_ms;
    for (std::int64_t begin = 0; begin <= reach_ms; begin += piece_ms) {
        const std::string text = "SELECT $timestamp, w, k, op, v, s FROM " + table.name + " IN RANGE(" +
                                 time_literal(begin) + ", +" + std::to_string(piece_ms) + "ms)";
        yvo_query_result_t * result = nullptr;
        if (reader.query(call_kind::select, text, &result) != yvo_e_ok) {
            note(outcome, "the check's read failed: " + text);
            continue;
        }
        if (result->column_count != 6)
            note(outcome, text + ": not 6 columns");
        else
            for (std::size_t r = 0; r < result->row_count; ++r)
                judge_row(outcome, table.name, result->rows[r], writers);
        outcome.rows_read += result->row_count;
        yvo_release(reader.handle(), result);
    }
    for (const auto & [w, writer] : writers)
        writer.model->for_each_missing(
            [&](std::int64_t k) { return writer.seen[static_cast<std::size_t>(k)]; },
            [&](std::int64_t k) {
                note(outcome,
                     table.name + ": row w=" + std::to_string(w) + " k=" + std::to_string(k) + ": missing");
            });
}

} // namespace

check_outcome check_tables(client & reader, const std::vector<checked_table> & tables)
{
    check_outcome outcome;
    try {
        for (const checked_table & table : tables)
            check_table(reader, table, outcome);
    } catch (const std::exception & e) {
        note(outcome, std::string{"the check could not run: "} + e.what());
    }
    return outcome;
}

} // namespace soak_load

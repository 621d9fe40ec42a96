#include "soak/operation_context.hpp"

#include "errors/result_code.hpp"
#include "records/entries/id.hpp"
#include "soak/reader_blocks.hpp"

#include <fmt/format.h>

#include <ctime>

namespace yvo::soak {

operation_result nothing_to_do(const char * kind)
{
    operation_result out;
    out.kind = std::string{kind} + ", nothing to do";
    out.statement = "(nothing to do)";
    return out;
}

outcome claimed_by(yvo_error_t code, bool failure_may_have_written)
{
    if (code == yvo_e_ok) return outcome::applied;
    if (code == yvo_e_partial_failure || code == yvo_e_transaction_partial_failure ||
        failure_may_have_written)
        return outcome::unknown;
    return outcome::not_applied;
}

outcome entry_claim(yvo_error_t code)
{
    return client::is_failure(code) ? claimed_by(code) : outcome::applied;
}

// "127.0.0.1:P", the node that owns the entry on the ring.
std::string owner_uri(soak_context & context, const std::string & entry)
{
    std::size_t owner = 0;
    context.nodes.change_stores(
        [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(entry)); });
    return node_uri(context, owner);
}

std::string node_uri(const soak_context & context, std::size_t node)
{
    return fmt::format("127.0.0.1:{}", context.nodes.endpoint(node).port());
}

const std::vector<std::string> & drawn_entry_pool(random_source & chance)
{
    const std::vector<std::string> * pools[] = {&integer_entries,  &integer_entries, &blob_entries,
                                                &blob_entries,     &double_entries,  &string_entries,
                                                &timestamp_entries};
    return *pools[chance.below(std::size(pools))];
}

std::string range_text(second_range range)
{
    return fmt::format("IN RANGE({}, {})", time_literal(range.from), time_literal(range.to));
}

std::vector<std::string> present_tables(const soak_context & context)
{
    std::vector<std::string> out;
    for (const auto & name : context.table_names) {
        const auto found = context.model.tables().find(name);
        if (found != context.model.tables().end() && found->second.existence == presence::present)
            out.push_back(name);
    }
    return out;
}

std::string table_to_create(soak_context & context)
{
    std::vector<std::string> absent;
    for (const auto & name : context.table_names) {
        const auto found = context.model.tables().find(name);
        if (found == context.model.tables().end() || found->second.existence == presence::absent)
            absent.push_back(name);
    }
    return absent.empty() || context.chance.chance(10) ? context.chance.pick(context.table_names)
                                                       : context.chance.pick(absent);
}

second_range drawn_range(random_source & chance, std::uint64_t number)
{
    const auto first = chance.below(number);
    const auto count = static_cast<std::uint64_t>(chance.between(1, 3));
    return {row_second(first, 0), row_second(std::min(first + count, number), 0)};
}

std::int64_t csv_second(const std::string & text)
{
    std::tm parts{};
    const char * end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (end == nullptr) return -1;
    return static_cast<std::int64_t>(timegm(&parts));
}

seen_table result_rows(const yvo_query_result_t & result)
{
    seen_table out;
    out.exists = true;
    std::size_t time = result.column_count, id = time, u = time;
    for (std::size_t c = 0; c < result.column_count; ++c) {
        const std::string name{result.column_names[c].data, result.column_names[c].length};
        if (name == "$timestamp") time = c;
        if (name == "v") id = c;
        if (name == "u") u = c;
    }
    if (time == result.column_count || id == result.column_count || u == result.column_count) return out;
    for (std::size_t r = 0; r < result.row_count; ++r) {
        const auto * row = result.rows[r];
        const auto int64_of = [&](std::size_t c) {
            return row[c].type == yvo_query_result_int64 ? static_cast<std::int64_t>(row[c].payload[0])
                                                         : std::int64_t{-1};
        };
        out.rows.push_back({static_cast<std::int64_t>(row[time].payload[0]), int64_of(id), int64_of(u)});
    }
    return out;
}

yvo_error_t bulk_read_blocks(yvo_handle_t handle, const std::string & table,
                             std::vector<const char *> columns,
                             const std::function<void(const yvo_exp_batch_push_table_data_t &)> & visit)
{
    const yvo_bulk_reader_table_t read{table.c_str(), nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    yvo_error_t code = yvo_bulk_reader_fetch(handle, columns.empty() ? nullptr : columns.data(),
                                             columns.size(), &read, 1, &reader);
    if (code == yvo_e_ok) code = read_blocks(handle, reader, visit);
    yvo_release(handle, reader);
    return code;
}

yvo_error_t bulk_read_rows(yvo_handle_t handle, const std::string & table, std::vector<seen_row> & rows)
{
    return bulk_read_blocks(handle, table, {"v", "u"}, [&](const yvo_exp_batch_push_table_data_t & data) {
        const auto * ids = block_int64_values(data, "v");
        const auto * us = block_int64_values(data, "u");
        for (std::size_t r = 0; ids != nullptr && us != nullptr && r < data.row_count; ++r)
            rows.push_back({data.timestamps[r].tv_sec, ids[r], us[r]});
    });
}

} // namespace yvo::soak

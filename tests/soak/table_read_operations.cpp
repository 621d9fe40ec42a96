// The reads of tables beside SELECT and the readers: a result copied
// (yvo_query_copy_results) and exported to Arrow (yvo_query_to_arrow), a
// statement validated and cut by time (yvo_query_validate, yvo_query_split),
// the
// bulk reader's Arrow stream (yvo_bulk_reader_get_data_arrow), and a table's
// description (yvo_ts_list_columns_ex, yvo_ts_get_shard_size,
// yvo_ts_get_table_metadata_cached, yvo_ts_get_shards), checked at once
// against the model. A read may fail; one that answers 0 holds what the model
// holds.

#include "soak/operations.hpp"
#include "soak/reader_blocks.hpp"

#include <yvo/arrow_c_interface.h>

#include <fmt/format.h>

#include <algorithm>

namespace yvo::soak {

namespace {

void check_rows(soak_context & context, const std::string & table, const seen_table & seen,
                operation_result & out)
{
    if (out.reply.code != yvo_e_ok) return;
    auto found = context.model.differences(table, seen, true);
    out.problems.insert(out.problems.end(), found.begin(), found.end());
}

std::string table_to_read(soak_context & context)
{
    auto present = present_tables(context);
    return present.empty() ? context.chance.pick(context.table_names) : context.chance.pick(present);
}

// SELECT of every row, its result copied and exported: the copy holds the
// rows, the export as many.
operation_result copied_select(soak_context & context)
{
    const auto table = table_to_read(context);
    operation_result out;
    out.kind = "yvo_query_copy_results and yvo_query_to_arrow";
    out.statement = fmt::format("SELECT $timestamp, v, u FROM {}, copied and exported", table);
    note_call(out.statement);
    seen_table seen;
    std::int64_t exported = -1;
    out.reply = timed_call(context.handle, [&] {
        yvo_query_result_t * result = nullptr;
        const std::string text = fmt::format("SELECT $timestamp, v, u FROM {}", table);
        yvo_error_t code = yvo_query(context.handle, text.c_str(), &result);
        if (code != yvo_e_ok || result == nullptr) {
            if (result != nullptr) yvo_release(context.handle, result);
            return code;
        }
        yvo_query_result_t * copy = nullptr;
        code = yvo_query_copy_results(context.handle, result, &copy);
        yvo_query_arrow_result_t * arrow = nullptr;
        if (code == yvo_e_ok) code = yvo_query_to_arrow(context.handle, copy, &arrow);
        if (code == yvo_e_ok) {
            seen = result_rows(*copy);
            exported = arrow->column_count == 0 ? 0 : arrow->columns[0].array.length;
        }
        if (arrow != nullptr) yvo_release(context.handle, arrow);
        if (copy != nullptr) yvo_release(context.handle, copy);
        yvo_release(context.handle, result);
        return code;
    });
    check_rows(context, table, seen, out);
    if (out.reply.code == yvo_e_ok && exported != static_cast<std::int64_t>(seen.rows.size()))
        out.problems.push_back(
            fmt::format("the Arrow export of a result of {} rows holds {}", seen.rows.size(), exported));
    return out;
}

// A SELECT over every row written so far, validated (yvo_query_validate),
// then cut by time (yvo_query_split) and its pieces run one after the
// other: together they read every row once.
operation_result split_select(soak_context & context, std::uint64_t number)
{
    const auto table = table_to_read(context);
    operation_result out;
    out.kind = "yvo_query_validate and yvo_query_split";
    out.statement = fmt::format("SELECT $timestamp, v, u FROM {} {}, validated and cut", table,
                                range_text({first_second, row_second(number + 1, 0)}));
    note_call(out.statement);
    seen_table seen;
    seen.exists = true;
    out.reply = timed_call(context.handle, [&] {
        const std::string text = fmt::format("SELECT $timestamp, v, u FROM {} {}", table,
                                             range_text({first_second, row_second(number + 1, 0)}));
        yvo_query_result_t * validated = nullptr;
        yvo_error_t code = yvo_query_validate(context.handle, text.c_str(), &validated);
        if (validated != nullptr) yvo_release(context.handle, validated);
        if (code != yvo_e_ok) return code;
        yvo_string_t * pieces = nullptr;
        std::size_t count = 0;
        code = yvo_query_split(context.handle, text.c_str(), &pieces, &count);
        for (std::size_t k = 0; k < count && code == yvo_e_ok; ++k) {
            yvo_query_result_t * result = nullptr;
            code = yvo_query(context.handle, pieces[k].data, &result);
            if (code == yvo_e_ok && result != nullptr) {
                const auto rows = result_rows(*result).rows;
                seen.rows.insert(seen.rows.end(), rows.begin(), rows.end());
            }
            if (result != nullptr) yvo_release(context.handle, result);
        }
        for (std::size_t k = 0; k < count; ++k)
            yvo_release(context.handle, pieces[k].data);
        if (pieces != nullptr) yvo_release(context.handle, pieces);
        return code;
    });
    check_rows(context, table, seen, out);
    return out;
}

// The bulk reader's blocks as Arrow streams: the rows they hold.
operation_result arrow_bulk_read(soak_context & context)
{
    const auto table = table_to_read(context);
    operation_result out;
    out.kind = "yvo_bulk_reader_get_data_arrow";
    out.statement = fmt::format("bulk read of v, u of {} as Arrow", table);
    note_call(out.statement);
    seen_table seen;
    seen.exists = true;
    out.reply = timed_call(context.handle, [&] {
        const char * columns[] = {"$timestamp", "v", "u"};
        const yvo_bulk_reader_table_t read{table.c_str(), nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        yvo_error_t code = yvo_bulk_reader_fetch(context.handle, columns, 3, &read, 1, &reader);
        if (code == yvo_e_ok)
            code = read_arrow_batches(
                context.handle, reader, [&](const ArrowSchema & schema, const ArrowArray & batch) {
                    const auto * times = arrow_int64_values(schema, batch, "$timestamp");
                    const auto * ids = arrow_int64_values(schema, batch, "v");
                    const auto * us = arrow_int64_values(schema, batch, "u");
                    for (std::int64_t r = 0;
                         times != nullptr && ids != nullptr && us != nullptr && r < batch.length; ++r)
                        seen.rows.push_back({times[r] / 1'000'000'000, ids[r], us[r]});
                });
        if (reader != nullptr) yvo_release(context.handle, reader);
        return code;
    });
    check_rows(context, table, seen, out);
    return out;
}

// A table's description: its columns, shard size, cached definition and
// shards.
operation_result description(soak_context & context)
{
    const auto table = table_to_read(context);
    const auto roll = context.chance.below(4);
    operation_result out;
    out.kind = roll == 0   ? "yvo_ts_list_columns_ex"
               : roll == 1 ? "yvo_ts_get_shard_size"
               : roll == 2 ? "yvo_ts_get_table_metadata_cached"
                           : "yvo_ts_get_shards";
    out.statement = fmt::format("{}({})", out.kind, table);
    note_call(out.statement);
    seen_table seen;
    seen.exists = true;
    std::uint64_t shard_size = 0;
    std::vector<std::int64_t> shards;
    out.reply = timed_call(context.handle, [&] {
        if (roll == 1) return yvo_ts_get_shard_size(context.handle, table.c_str(), &shard_size);
        if (roll == 2) {
            yvo_ts_metadata_t * metadata = nullptr;
            const yvo_error_t code =
                yvo_ts_get_table_metadata_cached(context.handle, table.c_str(), &metadata);
            if (code == yvo_e_ok) {
                shard_size = metadata->shard_size;
                yvo_release(context.handle, metadata);
            }
            return code;
        }
        if (roll == 3) {
            std::int64_t * starts = nullptr;
            std::uint64_t count = 0;
            const yvo_error_t code = yvo_ts_get_shards(context.handle, table.c_str(), &starts, &count);
            if (code == yvo_e_ok) shards.assign(starts, starts + count);
            if (starts != nullptr) yvo_release(context.handle, starts);
            return code;
        }
        yvo_ts_column_info_ex_t * columns = nullptr;
        std::uint64_t count = 0;
        const yvo_error_t code = yvo_ts_list_columns_ex(context.handle, table.c_str(), &columns, &count);
        if (code != yvo_e_ok) return code;
        seen.columns_listed = true;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::string name = columns[k].name;
            if (name != "$timestamp" && name != "v" && name != "u") seen.added_columns.push_back(name);
        }
        yvo_release(context.handle, columns);
        return code;
    });
    const auto found = context.model.tables().find(table);
    const presence state = found == context.model.tables().end() ? presence::absent : found->second.existence;
    if (out.reply.code == yvo_e_alias_not_found && state == presence::present)
        out.problems.push_back(
            fmt::format("{} answered that {} is missing, which the model has present", out.kind, table));
    if (out.reply.code != yvo_e_ok) return out;
    // The cached definition may be one another call read before a change.
    if (roll == 0 && found != context.model.tables().end())
        for (const auto & [column, added] : found->second.added_columns) {
            const bool listed = std::ranges::find(seen.added_columns, column) != seen.added_columns.end();
            if (listed != (added == presence::present) && added != presence::maybe)
                out.problems.push_back(
                    fmt::format("yvo_ts_list_columns_ex of {} {} column {}, which the model has {}", table,
                                listed ? "lists" : "lacks", column, listed ? "absent" : "present"));
        }
    if ((roll == 1 || roll == 2) && shard_size != 10'000)
        out.problems.push_back(
            fmt::format("{} gave a shard size of {} ms for {}, made with 10 s", out.kind, shard_size, table));
    for (const auto start : shards)
        if (start % 10'000 != 0)
            out.problems.push_back(
                fmt::format("yvo_ts_get_shards gave a shard at {} ms for {}, whose shards are "
                            "10 s",
                            start, table));
    return out;
}

} // namespace

operation_result table_read(soak_context & context, std::uint64_t number)
{
    switch (context.chance.below(4)) {
    case 0:
        return copied_select(context);
    case 1:
        return arrow_bulk_read(context);
    case 2:
        return split_select(context, number);
    default:
        return description(context);
    }
}

} // namespace yvo::soak

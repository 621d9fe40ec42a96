// The operations that write rows: every row they write carries its
// operation's number in its id (column v), and u starts at 0, so that an
// UPDATE applied twice shows.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <fstream>

namespace yvo::soak {

namespace {

using new_rows = std::vector<std::pair<std::int64_t, model_row>>;

new_rows fresh_rows(random_source & chance, std::uint64_t number)
{
    new_rows rows;
    const auto count = chance.between(1, 8);
    for (std::int64_t place = 0; place < count; ++place)
        rows.push_back({row_id(number, place), {row_second(number, place), presence::present, {0}}});
    return rows;
}

// A table that holds rows (or the one to write into when none is known).
std::string drawn_table(soak_context & context)
{
    auto present = present_tables(context);
    if (present.empty()) return context.chance.pick(context.table_names);
    return context.chance.pick(present);
}

} // namespace

operation_result insert_values(soak_context & context, std::uint64_t number)
{
    operation_result out;
    out.kind = "INSERT ... VALUES";
    const auto table = drawn_table(context);
    const auto rows = fresh_rows(context.chance, number);
    out.statement = fmt::format("INSERT INTO {} ($timestamp, v, u) VALUES ", table);
    for (std::size_t r = 0; r < rows.size(); ++r)
        out.statement += fmt::format("{}({}, {}, 0)", r == 0 ? "" : ", ", time_literal(rows[r].second.second),
                                     rows[r].first);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.add_rows(table, rows, out.claimed);
    return out;
}

operation_result insert_select(soak_context & context, std::uint64_t number)
{
    const auto present = present_tables(context);
    if (present.size() < 2) return nothing_to_do("INSERT ... SELECT");
    const auto source = context.chance.pick(present);
    std::string target = source;
    while (target == source)
        target = context.chance.pick(present);
    // The rows an earlier operation wrote into the source table itself: its
    // rows keep their times and u, and take ids of this operation.
    std::vector<std::uint64_t> writers;
    for (const auto & [id, row] : context.model.table(source).rows)
        if (row.state != presence::absent && row.second >= row_second(writer_of(id), 0) &&
            row.second < row_second(writer_of(id) + 1, 0))
            writers.push_back(writer_of(id));
    if (writers.empty()) return nothing_to_do("INSERT ... SELECT");
    const auto from = context.chance.pick(writers);
    const auto shift = static_cast<std::int64_t>(number - from) * rows_per_operation;

    operation_result out;
    out.kind = "INSERT ... SELECT";
    out.statement =
        fmt::format("INSERT INTO {} SELECT $timestamp, v + {} AS v, u FROM {} {} WHERE v >= {} AND v < {}",
                    target, shift, source, range_text({row_second(from, 0), row_second(from + 1, 0)}),
                    row_id(from, 0), row_id(from + 1, 0));
    new_rows rows;
    for (const auto & [id, row] : context.model.table(source).rows)
        if (row.state != presence::absent && writer_of(id) == from && row.second >= row_second(from, 0) &&
            row.second < row_second(from + 1, 0))
            rows.push_back({id + shift, row});
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.add_rows(target, rows, out.claimed);
    return out;
}

namespace {

struct push_mode
{
    yvo_exp_batch_push_mode_t mode;
    const char * name;
};

operation_result push_rows(soak_context & context, std::uint64_t number, const push_mode & mode)
{
    const auto table = drawn_table(context);
    const auto rows = fresh_rows(context.chance, number);
    const auto truncated = drawn_range(context.chance, number);

    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ids, us;
    for (const auto & [id, row] : rows) {
        times.push_back({row.second, 0});
        ids.push_back(id);
        us.push_back(0);
    }
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, ids.data()},
                                                   {"u", yvo_ts_column_int64, us.data()}};
    const yvo_ts_range_t range{{truncated.from, 0}, {truncated.to, 0}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table.c_str();
    pushed.data = {times.size(), 2, times.data(), columns};
    const bool truncating = mode.mode == yvo_exp_batch_push_truncate;
    if (truncating) {
        pushed.truncate_ranges = &range;
        pushed.truncate_range_count = 1;
    }

    // The form with options marks the push write-through, which changes
    // neither the rows sent nor what the answer means.
    const bool with_options = context.chance.chance(30);
    const yvo_exp_batch_options_t options{mode.mode, yvo_exp_batch_push_flag_write_through};
    operation_result out;
    out.kind = fmt::format("push {}", mode.name);
    out.statement = fmt::format("push {} of {} rows into {}, ids {} .. {}{}", mode.name, rows.size(), table,
                                rows.front().first, rows.back().first,
                                with_options ? ", yvo_exp_batch_push_with_options write-through" : "");
    if (truncating) out.statement += ", truncating " + range_text(truncated);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return with_options ? yvo_exp_batch_push_with_options(context.handle, &options, &pushed, nullptr, 1)
                            : yvo_exp_batch_push(context.handle, mode.mode, &pushed, nullptr, 1);
    });
    const bool transactional = mode.mode == yvo_exp_batch_push_transactional || truncating;
    out.claimed = claimed_by(out.reply.code, !transactional);
    if (truncating) context.model.remove_rows(table, truncated, out.claimed);
    context.model.add_rows(table, rows, out.claimed);
    return out;
}

} // namespace

operation_result batch_push(soak_context & context, std::uint64_t number)
{
    static const std::vector<push_mode> modes = {{yvo_exp_batch_push_transactional, "transactional"},
                                                 {yvo_exp_batch_push_truncate, "truncate"},
                                                 {yvo_exp_batch_push_fast, "fast"},
                                                 {yvo_exp_batch_push_async, "async"}};
    return push_rows(context, number, context.chance.pick(modes));
}

operation_result fast_push(soak_context & context, std::uint64_t number)
{
    return push_rows(context, number, {yvo_exp_batch_push_fast, "fast"});
}

operation_result import_file(soak_context & context, std::uint64_t number)
{
    const auto table = drawn_table(context);
    const auto rows = fresh_rows(context.chance, number);
    const auto path = context.folder / fmt::format("import_{}.csv", number);
    {
        std::ofstream file{path};
        file << "$timestamp,v,u\n";
        for (const auto & [id, row] : rows)
            file << time_literal(row.second) << "Z," << id << ",0\n";
    }
    operation_result out;
    out.kind = "IMPORT";
    out.statement = fmt::format("IMPORT INTO {} FILES (uris = ['{}'])", table, path.string());
    out.reply = timed_query(context.handle, out.statement);
    // IMPORT pushes without a transaction: what it pushed before a failure
    // may be stored.
    out.claimed = claimed_by(out.reply.code, true);
    context.model.add_rows(table, rows, out.claimed);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return out;
}

operation_result update_rows(soak_context & context, std::uint64_t number)
{
    const auto table = drawn_table(context);
    const auto range = drawn_range(context.chance, number);
    operation_result out;
    out.kind = "UPDATE";
    out.statement = fmt::format("UPDATE {} SET u = u + {} {}", table, number, range_text(range));
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.update_rows(table, range, static_cast<std::int64_t>(number), out.claimed);
    return out;
}

operation_result delete_rows(soak_context & context, std::uint64_t number)
{
    const auto table = drawn_table(context);
    const auto range = drawn_range(context.chance, number);
    operation_result out;
    out.kind = "DELETE";
    out.statement = fmt::format("DELETE FROM {} {}", table, range_text(range));
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    context.model.remove_rows(table, range, out.claimed);
    return out;
}

} // namespace yvo::soak

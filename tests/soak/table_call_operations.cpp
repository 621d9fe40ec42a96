// The calls of ts.h and batch_push.h that define tables and push rows beside
// the statements: yvo_ts_create and yvo_ts_create_ex (the soak's tables, as
// CREATE TABLE makes them), yvo_ts_insert_columns and its _ex form (as ALTER
// TABLE ADD), the Arrow push (yvo_exp_batch_push_arrow and its _with_options
// form), and CREATE AGGREGATED TABLE with its DROP, on aggregated tables of
// their own, whose existence the read back compares with the model.

#include "soak/table_call_operations.hpp"
#include "soak/operations.hpp"

#include "support/single_batch_stream.hpp"

#include <fmt/format.h>

namespace yvo::soak {

namespace {

operation_result create_call(soak_context & context)
{
    const auto table = table_to_create(context);
    const bool extended = context.chance.chance(50);
    operation_result out;
    out.kind = extended ? "yvo_ts_create_ex" : "yvo_ts_create";
    out.statement = fmt::format("{}({}, 10 s, $timestamp, v, u)", out.kind, table);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        if (!extended) {
            const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                    {"v", yvo_ts_column_int64},
                                                    {"u", yvo_ts_column_int64}};
            return yvo_ts_create(context.handle, table.c_str(), 10'000, columns, 3);
        }
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"v", yvo_ts_column_int64, nullptr},
                                                   {"u", yvo_ts_column_int64, nullptr}};
        return yvo_ts_create_ex(context.handle, table.c_str(), 10'000, columns, 3, 0);
    });
    out.claimed = claimed_by(out.reply.code);
    context.model.create_table(table, out.claimed);
    return out;
}

operation_result insert_columns_call(soak_context & context, std::uint64_t number)
{
    const auto present = present_tables(context);
    if (present.empty()) return nothing_to_do("yvo_ts_insert_columns");
    const auto table = context.chance.pick(present);
    const auto column = fmt::format("c{}", number);
    const bool extended = context.chance.chance(50);
    operation_result out;
    out.kind = extended ? "yvo_ts_insert_columns_ex" : "yvo_ts_insert_columns";
    out.statement = fmt::format("{}({}, {} INT64)", out.kind, table, column);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        if (!extended) {
            const yvo_ts_column_info_t added{column.c_str(), yvo_ts_column_int64};
            return yvo_ts_insert_columns(context.handle, table.c_str(), &added, 1);
        }
        const yvo_ts_column_info_ex_t added{column.c_str(), yvo_ts_column_int64, nullptr};
        return yvo_ts_insert_columns_ex(context.handle, table.c_str(), &added, 1);
    });
    out.claimed = claimed_by(out.reply.code);
    context.model.add_column(table, column, out.claimed);
    return out;
}

// An Arrow stream of one record batch: "$timestamp" (date64), v and u
// (int64), u all 0.
struct rows_stream : test::single_batch_stream
{
    std::vector<std::int64_t> times, ids, us;
    std::vector<const void *> buffers[3];
    ArrowSchema fields[3]{};
    ArrowSchema * field_list[3] = {&fields[0], &fields[1], &fields[2]};
    ArrowArray columns[3]{};
    ArrowArray * column_list[3] = {&columns[0], &columns[1], &columns[2]};
    const void * batch_buffers[1] = {nullptr};

    explicit rows_stream(const std::vector<std::pair<std::int64_t, model_row>> & rows)
    {
        for (const auto & [id, row] : rows) {
            times.push_back(row.second * 1000);
            ids.push_back(id);
            us.push_back(0);
        }
        const auto length = static_cast<std::int64_t>(rows.size());
        const std::vector<std::int64_t> * values[] = {&times, &ids, &us};
        const char * formats[] = {"tdm", "l", "l"};
        const char * names[] = {"$timestamp", "v", "u"};
        for (int c = 0; c < 3; ++c) {
            buffers[c] = {nullptr, values[c]->data()};
            fields[c] = {formats[c], names[c], nullptr, 0, 0, nullptr, nullptr, &release_schema, nullptr};
            columns[c] = {length, 0, 0, 2, 0, buffers[c].data(), nullptr, nullptr, &release_array, nullptr};
        }
        root = {"+s", "", nullptr, 0, 3, field_list, nullptr, &release_schema, nullptr};
        batch = {length, 0, 0, 1, 3, batch_buffers, column_list, nullptr, &release_array, nullptr};
    }
};

} // namespace

operation_result ts_table_call(soak_context & context, std::uint64_t number)
{
    return context.chance.chance(50) ? create_call(context) : insert_columns_call(context, number);
}

operation_result arrow_push(soak_context & context, std::uint64_t number)
{
    const auto present = present_tables(context);
    if (present.empty()) return nothing_to_do("yvo_exp_batch_push_arrow");
    const auto table = context.chance.pick(present);
    std::vector<std::pair<std::int64_t, model_row>> rows;
    const auto count = context.chance.between(1, 8);
    for (std::int64_t place = 0; place < count; ++place)
        rows.push_back({row_id(number, place), {row_second(number, place), presence::present, {0}}});
    const bool transactional = context.chance.chance(50);
    const bool with_options = context.chance.chance(50);
    rows_stream source{rows};
    yvo_exp_batch_push_arrow_t pushed{};
    pushed.name = table.c_str();
    pushed.stream = source.stream();
    const yvo_exp_batch_push_mode_t mode =
        transactional ? yvo_exp_batch_push_transactional : yvo_exp_batch_push_fast;
    operation_result out;
    out.kind = fmt::format(
        "{} {}", with_options ? "yvo_exp_batch_push_arrow_with_options" : "yvo_exp_batch_push_arrow",
        transactional ? "transactional" : "fast");
    out.statement = fmt::format("{} of {} rows into {}, ids {} .. {}", out.kind, rows.size(), table,
                                rows.front().first, rows.back().first);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        if (!with_options) return yvo_exp_batch_push_arrow(context.handle, mode, &pushed, nullptr, 1);
        yvo_exp_batch_options_t options{};
        options.mode = mode;
        return yvo_exp_batch_push_arrow_with_options(context.handle, &options, &pushed, nullptr, 1);
    });
    out.claimed = claimed_by(out.reply.code, !transactional);
    context.model.add_rows(table, rows, out.claimed);
    return out;
}

operation_result aggregated_table(soak_context & context, std::uint64_t)
{
    const auto & table = context.chance.pick(aggregated_tables);
    const auto found = context.model.tables().find(table);
    const presence state = found == context.model.tables().end() ? presence::absent : found->second.existence;
    // Mostly the change the table's state calls for; sometimes the other
    // one, which must be refused and change nothing.
    const bool create = (state == presence::absent) != context.chance.chance(15);
    operation_result out;
    out.kind = create ? "CREATE AGGREGATED TABLE" : "DROP TABLE (aggregated)";
    out.statement = create ? fmt::format("CREATE AGGREGATED TABLE {} (v INT64) INFINITEWINDOW() AS SELECT "
                                         "$timestamp, sum(v) OVER $window AS s",
                                         table)
                           : fmt::format("DROP TABLE {}", table);
    out.reply = timed_query(context.handle, out.statement);
    out.claimed = claimed_by(out.reply.code);
    if (create)
        context.model.create_table(table, out.claimed);
    else
        context.model.drop_table(table, out.claimed);
    return out;
}

std::function<void()> compare_aggregated_tables(soak_context & context, yvo_handle_t reader,
                                                std::vector<std::string> & problems)
{
    std::vector<std::pair<std::string, bool>> read;
    for (const auto & table : aggregated_tables) {
        note_call("read back: aggregated table " + table);
        const auto shown = timed_query(reader, "SHOW TABLE " + table);
        if (shown.code != yvo_e_ok && shown.code != yvo_e_alias_not_found) {
            problems.push_back(fmt::format("aggregated table {}: it cannot be read: 0x{:08X} \"{}\"", table,
                                           shown.code, shown.message));
            continue;
        }
        const bool exists = shown.code == yvo_e_ok;
        const auto found = context.model.tables().find(table);
        const presence state =
            found == context.model.tables().end() ? presence::absent : found->second.existence;
        if ((exists && state == presence::absent) || (!exists && state == presence::present))
            problems.push_back(fmt::format("aggregated table {}: {}; the model has it {}", table,
                                           exists ? "it exists" : "it is absent",
                                           exists ? "absent" : "present"));
        read.emplace_back(table, exists);
    }
    return [&model = context.model, read] {
        for (const auto & [table, exists] : read)
            model.table(table).existence = exists ? presence::present : presence::absent;
    };
}

} // namespace yvo::soak

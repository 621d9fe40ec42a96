// A read on the run's handle while the second handle changes the table's
// definition: RENAME COLUMN, ADD COLUMN, DROP TABLE or DROP COLUMN, those the
// run draws from (soak_options::changes_beside_reads). One node's replies
// come late, so that the change lands while the read runs. A read that answers 0 hands out one state of
// the table: every row the model holds, once, under the columns the table
// listed before the change or after it, and a column it lists holds its
// value in every row; after DROP TABLE, every row or none. A COPY (of the
// columns listed before the change) writes such a state to its file, or
// fails and leaves none. A failure of the read (a conflict, the column or
// the table gone) changed nothing and is true whatever it says.

#include "soak/operations.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

namespace yvo::soak {

namespace {

enum class change_kind : std::uint8_t
{
    rename_column,
    add_column,
    drop_table,
    drop_column,
};

// The change, and what the table lists before and after it.
struct planned_change
{
    change_kind kind = change_kind::add_column;
    std::string statement;
    std::set<std::string> columns_before;
    std::set<std::string> columns_after;
    // The added column the change renames or drops, every row holding 1 in
    // it before the change (empty: none is filled), and its new name.
    std::string filled;
    std::string renamed_to;
    // The column ADD COLUMN adds.
    std::string added;
};

// What the read handed out.
struct beside_read
{
    std::string statement;
    answer reply;
    std::vector<seen_row> rows;
    // The added columns it listed (of its first block, for the bulk reader).
    std::set<std::string> columns;
    bool columns_read = false;
    // Cells of the filled column (under its old or new name) read NULL and
    // read set; for GROUP BY, the rows counted by v less those it counted,
    // and those it counted.
    std::int64_t filled_null = 0;
    std::int64_t filled_set = 0;
    // For GROUP BY: the rows counted.
    std::int64_t counted = -1;
    std::vector<std::string> problems;
};

bool is_added(const std::string & name)
{
    return name != "v" && name != "u" && !name.starts_with('$');
}

bool is_filled(const planned_change & change, const std::string & name)
{
    return !change.filled.empty() && (name == change.filled || name == change.renamed_to);
}

void read_selected(yvo_handle_t handle, const std::string & table, const planned_change & change,
                   beside_read & out)
{
    out.statement = fmt::format("SELECT * FROM {}", table);
    out.reply = timed_query(handle, out.statement, [&](const yvo_query_result_t & result) {
        out.columns_read = true;
        std::vector<std::size_t> filled;
        for (std::size_t c = 0; c < result.column_count; ++c) {
            const std::string name{result.column_names[c].data, result.column_names[c].length};
            if (is_added(name)) out.columns.insert(name);
            if (is_filled(change, name)) filled.push_back(c);
        }
        out.rows = result_rows(result).rows;
        for (std::size_t r = 0; r < result.row_count; ++r)
            for (const auto c : filled)
                ++(result.rows[r][c].type == yvo_query_result_none ? out.filled_null : out.filled_set);
    });
}

void read_in_bulk(yvo_handle_t handle, const std::string & table, const planned_change & change,
                  beside_read & out)
{
    out.statement = fmt::format("bulk read of every column of {}", table);
    note_call(out.statement);
    out.reply = timed_call(handle, [&] {
        return bulk_read_blocks(handle, table, {}, [&](const yvo_exp_batch_push_table_data_t & data) {
            std::set<std::string> listed;
            const std::int64_t * ids = nullptr;
            const std::int64_t * us = nullptr;
            const std::int64_t * filled = nullptr;
            for (std::size_t c = 0; c < data.column_count; ++c) {
                const std::string name = data.columns[c].name;
                const auto * values = static_cast<const std::int64_t *>(data.columns[c].data);
                if (name == "v") ids = values;
                if (name == "u") us = values;
                if (is_added(name)) listed.insert(name);
                if (is_filled(change, name)) filled = values;
            }
            if (!out.columns_read) {
                out.columns = listed;
                out.columns_read = true;
            } else if (listed != out.columns) {
                out.problems.push_back(
                    fmt::format("the bulk read of {} handed out blocks of two column lists", table));
            }
            for (std::size_t r = 0; ids != nullptr && us != nullptr && r < data.row_count; ++r)
                out.rows.push_back({data.timestamps[r].tv_sec, ids[r], us[r]});
            for (std::size_t r = 0; filled != nullptr && r < data.row_count; ++r)
                ++(filled[r] == std::numeric_limits<std::int64_t>::min() ? out.filled_null : out.filled_set);
        });
    });
}

std::vector<std::string> csv_cells(const std::string & line)
{
    std::vector<std::string> cells;
    for (std::size_t at = 0;;) {
        const auto comma = line.find(',', at);
        cells.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return cells;
        at = comma + 1;
    }
}

// The columns and rows of the CSV file COPY wrote; a header without the
// time, v and u, or a line that does not read back, is a problem.
void read_copied_file(const std::filesystem::path & path, const planned_change & change, beside_read & out)
{
    std::ifstream file{path};
    std::string line;
    std::getline(file, line);
    const auto names = csv_cells(line);
    const auto place = [&](const std::string & name) {
        return static_cast<std::size_t>(std::ranges::find(names, name) - names.begin());
    };
    const std::size_t time = place("$timestamp"), id = place("v"), u = place("u");
    if (time == names.size() || id == names.size() || u == names.size()) {
        out.problems.push_back(fmt::format("{} wrote the header '{}'", out.statement, line));
        return;
    }
    out.columns_read = true;
    std::vector<std::size_t> filled;
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (is_added(names[c])) out.columns.insert(names[c]);
        if (is_filled(change, names[c])) filled.push_back(c);
    }
    while (std::getline(file, line)) {
        const auto cells = csv_cells(line);
        try {
            if (cells.size() != names.size()) throw std::invalid_argument{line};
            const auto second = csv_second(cells[time]);
            if (second < 0) throw std::invalid_argument{line};
            out.rows.push_back({second, std::stoll(cells[id]), std::stoll(cells[u])});
        } catch (const std::exception &) {
            out.problems.push_back(
                fmt::format("{} wrote a line that does not read back: '{}'", out.statement, line));
            continue;
        }
        // A NULL is written as nothing.
        for (const auto c : filled)
            ++(cells[c].empty() ? out.filled_null : out.filled_set);
    }
}

// COPY of the columns the table lists before the change (COPY names its
// columns) into a file of its own, which only a success leaves.
void read_copied(soak_context & context, const std::string & table, const planned_change & change,
                 std::uint64_t number, beside_read & out)
{
    const auto path = context.folder / fmt::format("beside_{}.csv", number);
    std::string columns = "$timestamp, v, u";
    for (const auto & column : change.columns_before)
        columns += ", " + column;
    out.statement =
        fmt::format("COPY (SELECT {} FROM {}) INTO '{}' FORMAT CSV", columns, table, path.string());
    out.reply = timed_query(context.handle, out.statement);
    std::error_code error;
    const bool written = std::filesystem::exists(path, error);
    if (out.reply.code == yvo_e_ok && !written)
        out.problems.push_back(fmt::format("{} answered success and wrote no file", out.statement));
    else if (out.reply.code != yvo_e_ok && written)
        out.problems.push_back(fmt::format("{} failed and left {} behind", out.statement, path.string()));
    else if (written)
        read_copied_file(path, change, out);
    std::filesystem::remove(path, error);
}

void read_grouped(yvo_handle_t handle, const std::string & table, const planned_change & change,
                  std::uint64_t number, beside_read & out)
{
    const std::string & counted_column = change.filled;
    out.statement = fmt::format("SELECT $timestamp, count(v){} FROM {} {} GROUP BY 1d",
                                counted_column.empty() ? "" : fmt::format(", count({})", counted_column),
                                table, range_text({first_second, row_second(number + 1, 0)}));
    out.reply = timed_query(handle, out.statement, [&](const yvo_query_result_t & result) {
        out.counted = 0;
        for (std::size_t r = 0; r < result.row_count; ++r) {
            const auto count_at = [&](std::size_t c) {
                const auto type = result.rows[r][c].type;
                return type == yvo_query_result_count || type == yvo_query_result_int64
                           ? static_cast<std::int64_t>(result.rows[r][c].payload[0])
                           : std::int64_t{0};
            };
            if (result.column_count >= 2) out.counted += count_at(1);
            if (!counted_column.empty() && result.column_count >= 3) {
                out.filled_set += count_at(2);
                out.filled_null += count_at(1) - count_at(2);
            }
        }
    });
}

// The change drawn for `table`, after what it needs: a column to rename or
// drop, added and filled on the run's handle first. Empty statement: none
// can be drawn, or the preparation failed (what it claimed is in the
// model).
planned_change plan_change(soak_context & context, const std::string & table, std::uint64_t number,
                           std::vector<std::string> & setup)
{
    planned_change change;
    const auto drawn = [&](const char * name) {
        return std::ranges::find(context.changes_beside_reads, name) != context.changes_beside_reads.end();
    };
    std::vector<change_kind> kinds;
    if (drawn("rename-column")) kinds.push_back(change_kind::rename_column);
    if (drawn("add-column")) kinds.push_back(change_kind::add_column);
    if (drawn("drop-table") && present_tables(context).size() >= 2) kinds.push_back(change_kind::drop_table);
    if (drawn("drop-column")) kinds.push_back(change_kind::drop_column);
    if (kinds.empty()) return change;
    change.kind = context.chance.pick(kinds);
    for (const auto & [column, state] : context.model.table(table).added_columns)
        if (state == presence::present) change.columns_before.insert(column);
    if (change.kind == change_kind::rename_column || change.kind == change_kind::drop_column) {
        std::vector<std::string> added{change.columns_before.begin(), change.columns_before.end()};
        if (added.empty()) {
            const auto column = fmt::format("c{}", number);
            const auto made =
                timed_query(context.handle, fmt::format("ALTER TABLE {} ADD {} INT64", table, column));
            setup.push_back(fmt::format("ALTER TABLE {} ADD {} INT64: 0x{:08X}", table, column, made.code));
            context.model.add_column(table, column, claimed_by(made.code));
            if (made.code != yvo_e_ok) return change;
            change.columns_before.insert(column);
            added.push_back(column);
        }
        change.filled = context.chance.pick(added);
        const auto fill = fmt::format("UPDATE {} SET {} = 1 {}", table, change.filled,
                                      range_text({first_second, row_second(number + 1, 0)}));
        const auto filled = timed_query(context.handle, fill);
        setup.push_back(fmt::format("{}: 0x{:08X}", fill, filled.code));
        if (filled.code != yvo_e_ok) change.filled.clear();
    }
    change.columns_after = change.columns_before;
    switch (change.kind) {
    case change_kind::rename_column:
        if (change.filled.empty()) return change;
        change.renamed_to = fmt::format("r{}", number);
        change.statement =
            fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", table, change.filled, change.renamed_to);
        change.columns_after.erase(change.filled);
        change.columns_after.insert(change.renamed_to);
        break;
    case change_kind::drop_column:
        if (change.filled.empty()) return change;
        change.statement = fmt::format("ALTER TABLE {} DROP COLUMN {}", table, change.filled);
        change.columns_after.erase(change.filled);
        break;
    case change_kind::add_column: {
        change.added = fmt::format("c{}", number);
        change.statement = fmt::format("ALTER TABLE {} ADD {} INT64", table, change.added);
        change.columns_after.insert(change.added);
        break;
    }
    case change_kind::drop_table:
        change.statement = fmt::format("DROP TABLE {}", table);
        change.columns_after.clear();
        break;
    }
    return change;
}

void record_change(soak_context & context, const std::string & table, const planned_change & change,
                   outcome claimed)
{
    switch (change.kind) {
    case change_kind::rename_column:
        context.model.rename_column(table, change.filled, change.renamed_to, claimed);
        break;
    case change_kind::drop_column:
        context.model.drop_column(table, change.filled, claimed);
        break;
    case change_kind::add_column:
        context.model.add_column(table, change.added, claimed);
        break;
    case change_kind::drop_table:
        context.model.drop_table(table, claimed);
        break;
    }
}

std::string columns_text(const std::set<std::string> & columns)
{
    std::string out;
    for (const auto & column : columns)
        out += (out.empty() ? "" : ", ") + column;
    return out.empty() ? "no added column" : out;
}

// The ways a read that answered 0 is not one state of the table.
void judge_read(const table_model & model, const std::string & table, const planned_change & change,
                beside_read & read)
{
    if (read.reply.code != yvo_e_ok) return;
    auto & problems = read.problems;
    const bool dropped = change.kind == change_kind::drop_table;
    std::int64_t present = 0;
    std::int64_t maybe = 0;
    if (const auto found = model.tables().find(table); found != model.tables().end())
        for (const auto & [id, row] : found->second.rows) {
            present += row.state == presence::present ? 1 : 0;
            maybe += row.state == presence::maybe ? 1 : 0;
        }
    if (read.counted >= 0) {
        if ((read.counted < present || read.counted > present + maybe) && !(dropped && read.counted == 0))
            problems.push_back(
                fmt::format("{} counted {} rows; the model holds {} (and {} that may be there)",
                            read.statement, read.counted, present, maybe));
    } else if (!(dropped && read.rows.empty())) {
        seen_table seen;
        seen.exists = true;
        seen.rows = read.rows;
        for (auto & found : model.differences(table, seen, true))
            problems.push_back(fmt::format("{}: {}", read.statement, found));
    }
    if (read.columns_read && read.columns != change.columns_before && read.columns != change.columns_after &&
        !(dropped && read.rows.empty()))
        problems.push_back(fmt::format("{} listed {}: the table listed {} before the change and {} after it",
                                       read.statement, columns_text(read.columns),
                                       columns_text(change.columns_before),
                                       columns_text(change.columns_after)));
    // Every row held 1 in the column before the change, and a rename keeps
    // the values: a NULL in it is a state the table never had.
    if (read.filled_null != 0)
        problems.push_back(
            fmt::format("{}: column {} read NULL in {} rows and its value in {}; every row held "
                        "it before the change",
                        read.statement, change.filled, read.filled_null, read.filled_set));
}

} // namespace

operation_result ddl_beside_read(soak_context & context, std::uint64_t number)
{
    const auto present = present_tables(context);
    if (present.empty()) return nothing_to_do("DDL beside a read");
    const auto table = context.chance.pick(present);
    std::vector<std::string> setup;
    const auto change = plan_change(context, table, number, setup);
    operation_result out;
    out.kind = "DDL beside a read";
    if (change.statement.empty()) {
        out.statement = setup.empty() ? "(no change drawn)"
                                      : fmt::format("(its preparation failed: {})", fmt::join(setup, "; "));
        return out;
    }
    const auto read_kind = context.chance.below(3);
    const auto late_node = static_cast<std::size_t>(context.chance.below(context.nodes.size()));
    context.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes.at(late_node).reply = {test_node::fault::delay, 1'000'000, std::chrono::milliseconds{300}};
    });
    beside_read read;
    // Every other turn of SELECT * is a COPY, by the operation's number: the
    // draws of a seed stay those of the runs before COPY came, whose
    // findings lie at fixed operations.
    const bool copied = read_kind == 0 && number % 2 == 0;
    std::thread reader{[&] {
        if (copied)
            read_copied(context, table, change, number, read);
        else if (read_kind == 0)
            read_selected(context.handle, table, change, read);
        else if (read_kind == 1)
            read_in_bulk(context.handle, table, change, read);
        else
            read_grouped(context.handle, table, change, number, read);
    }};
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    const auto changed = timed_query(context.second_handle, change.statement);
    reader.join();
    context.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes.at(late_node).reply = {}; });

    out.claimed = claimed_by(changed.code);
    judge_read(context.model, table, change, read);
    record_change(context, table, change, out.claimed);
    out.statement =
        fmt::format("{} (node {} late by 300 ms), beside {} on the second handle{}: the read answered "
                    "0x{:08X} \"{}\", the change 0x{:08X} \"{}\"",
                    read.statement, late_node, change.statement,
                    setup.empty() ? "" : fmt::format(" (after {})", fmt::join(setup, "; ")), read.reply.code,
                    read.reply.message, changed.code, changed.message);
    out.reply = changed;
    out.reply.took = std::max(changed.took, read.reply.took);
    out.problems = std::move(read.problems);
    return out;
}

} // namespace yvo::soak

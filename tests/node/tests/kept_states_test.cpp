// The older states a node keeps for stamped reads: a read begun before any
// of many commits reads the entry as it was, and the states cost the rows
// the commits changed, not a copy of the entry each; once no read is open
// they go, and without an open read at most the last commit's state stays.

#include "node/stores/read_snapshots.hpp"
#include "node/stores/row_run_visits.hpp"
#include "node/stores/shard_versions.hpp"
#include "node/stores/stored_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using protocol::ts::column_kind;
using test_node::read_snapshots;
using test_node::shard_versions;
using test_node::stored_shard;

constexpr std::size_t entry_rows = 2'000;
constexpr std::size_t steps = 120;
const std::string entry = "t/0";

// An entry of `rows` rows: an integer `n`, a text `s` and, on every third
// row only, an integer `odd`.
stored_shard entry_of(std::size_t rows)
{
    stored_shard shard;
    shard.table = "t";
    for (std::size_t r = 0; r < rows; ++r)
        shard.times.push_back(static_cast<std::int64_t>(1'000 + r));
    for (std::size_t r = 0; r < rows; ++r) {
        test_node::set_cell(shard, "n", column_kind::int64, r, static_cast<std::int64_t>(r));
        test_node::set_cell(shard, "s", column_kind::buffer, r, "text " + std::to_string(r));
        if (r % 3 == 0)
            test_node::set_cell(shard, "odd", column_kind::int64, r, static_cast<std::int64_t>(-r));
    }
    shard.times_changed_from(0);
    return shard;
}

// The rows as text, in order: a state read equals the entry it was.
std::vector<std::string> rows_of(const stored_shard & shard)
{
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < shard.size(); ++r) {
        std::string row = std::to_string(shard.times[r]);
        for (const auto & [name, column] : shard.columns)
            if (column.present[r]) row += " " + name + "=" + test_node::cell_text(column, r);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows among `rows` (as `rows_of` gives them) whose time lies in
// [begin, end).
std::vector<std::string> rows_between(const std::vector<std::string> & rows, std::int64_t begin,
                                      std::int64_t end)
{
    std::vector<std::string> inside;
    for (const auto & row : rows) {
        const auto time = std::stoll(row.substr(0, row.find(' ')));
        if (time >= begin && time < end) inside.push_back(row);
    }
    return inside;
}

// The rows the runs of a state are made of, in the state's order.
std::vector<std::string> rows_of(std::span<const shard_versions::row_run> runs)
{
    std::vector<std::string> rows;
    for (const auto & run : runs) {
        const auto all = rows_of(*run.from);
        rows.insert(rows.end(), all.begin() + static_cast<std::ptrdiff_t>(run.first),
                    all.begin() + static_cast<std::ptrdiff_t>(run.first + run.count));
    }
    return rows;
}

// The count and the least and greatest time of the rows inside `ranges`.
struct time_summary
{
    std::size_t count = 0;
    std::int64_t least = 0;
    std::int64_t greatest = 0;

    void add(std::int64_t least_time, std::int64_t greatest_time, std::size_t rows)
    {
        if (count == 0 || least_time < least) least = least_time;
        if (count == 0 || greatest_time > greatest) greatest = greatest_time;
        count += rows;
    }
    bool operator==(const time_summary &) const = default;
};

time_summary summary_of(const std::vector<std::string> & rows,
                        const std::vector<shard_versions::time_span> & ranges)
{
    time_summary out;
    for (const auto & [begin, end] : ranges)
        for (const auto & row :
             rows_between(rows, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end))) {
            const auto time = std::stoll(row.substr(0, row.find(' ')));
            out.add(time, time, 1);
        }
    return out;
}

// The same through the sources' time blocks, as a read of times alone does.
time_summary summary_of(std::span<const shard_versions::row_run> runs,
                        const std::vector<shard_versions::time_span> & ranges)
{
    time_summary out;
    test_node::visit_runs_split(
        runs, ranges,
        [&](const stored_shard & shard, std::size_t first, std::size_t count) {
            for (const auto time : std::span{shard.times}.subspan(first, count))
                if (std::ranges::any_of(ranges,
                                        [&](const auto & r) { return time >= r.first && time < r.second; }))
                    out.add(time, time, 1);
        },
        [&](const stored_shard &, std::size_t, std::size_t count, std::int64_t least, std::int64_t greatest) {
            out.add(least, greatest, count);
        });
    return out;
}

// Ranges a read may look at alone: within the first block of the entry, at
// the edge of two blocks, among the appended rows, before every row, and
// two at once.
const std::vector<std::vector<shard_versions::time_span>> & read_ranges()
{
    static const std::vector<std::vector<shard_versions::time_span>> ranges = {
        {{1'100, 1'140}}, {{1'000 + 500, 1'000 + 530}},     {{1'000'000, 1'000'000 + 10 * steps + 5}},
        {{0, 1'000}},     {{1'990, 2'010}, {2'950, 3'000}},
    };
    return ranges;
}

// One change of the entry: inside a commit or outside one (a removal, an
// update without a transaction), as the store makes it; the rows it copies
// into the older state at most.
struct change
{
    bool committed = true;
    std::function<void(shard_versions &, stored_shard &, std::size_t step)> apply;
    std::size_t copies_at_most = 0;
};

change update_one_row()
{
    return {true,
            [](shard_versions & versions, stored_shard & shard, std::size_t step) {
                const std::size_t rows[] = {(step * 7919) % shard.size()};
                versions.settle_changed(entry, shard, rows);
                test_node::set_cell(shard, "n", column_kind::int64, rows[0], static_cast<std::int64_t>(step));
                test_node::set_cell(shard, "s", column_kind::buffer, rows[0],
                                    "changed " + std::to_string(step));
            },
            1};
}

change append_rows(bool committed)
{
    return {committed,
            [](shard_versions &, stored_shard & shard, std::size_t step) {
                auto added = entry_of(5);
                for (auto & time : added.times)
                    time += static_cast<std::int64_t>(1'000'000 + step * 10);
                test_node::append_rows(shard, added);
            },
            0};
}

// Rows that come later in time order than they are pushed: the blocks are
// out of time order.
change append_rows_backwards()
{
    return {true,
            [](shard_versions &, stored_shard & shard, std::size_t step) {
                auto added = entry_of(5);
                for (auto & time : added.times)
                    time = static_cast<std::int64_t>(2'000 - step * 8) - time + 1'000;
                test_node::append_rows(shard, added);
            },
            0};
}

change remove_rows(bool committed)
{
    return {committed,
            [](shard_versions & versions, stored_shard & shard, std::size_t step) {
                std::vector<std::uint8_t> kept(shard.size(), 1);
                for (std::size_t r = step % 5; r < shard.size(); r += 400)
                    kept[r] = 0;
                versions.settle_removed(entry, shard, test_node::removed_rows(kept));
                test_node::keep_rows(shard, kept);
            },
            entry_rows / 400 + 1};
}

// A push that removes or replaces rows anywhere: the whole entry is copied.
change rewrite_rows()
{
    return {true,
            [](shard_versions & versions, stored_shard & shard, std::size_t step) {
                versions.settle_all(entry, shard);
                test_node::set_cell(shard, "n", column_kind::int64, step % shard.size(), std::int64_t{-1});
            },
            // The entry as it is, appends included.
            entry_rows + 5 * steps};
}

struct case_
{
    const char * name;
    std::vector<change> changes;
};

std::vector<case_> cases()
{
    return {
        {"an update of one row each commit", {update_one_row()}},
        {"appends", {append_rows(true)}},
        {"appends, updates, removals outside a commit",
         {append_rows(true), update_one_row(), remove_rows(false)}},
        {"removals in commits and updates outside them",
         {remove_rows(true), change{false, update_one_row().apply, 1}}},
        {"appends out of time order, updates and removals",
         {append_rows_backwards(), update_one_row(), remove_rows(true)}},
        {"a rewrite among updates", {update_one_row(), update_one_row(), rewrite_rows(), append_rows(false)}},
    };
}

// Runs the case's changes in turn for `steps` steps. With `reads`, a read
// begins before each step and reads, checked after the last step, the entry
// as the next commit found it: a change outside a commit is seen by the
// reads that saw the last commit, as every read begun after it is.
void run(const case_ & c, bool reads)
{
    read_snapshots snapshots;
    shard_versions versions;
    auto shard = entry_of(entry_rows);
    struct begun
    {
        std::uint64_t seen = 0;
        std::vector<std::string> rows;
    };
    std::vector<begun> open;
    std::size_t copies_at_most = 0;
    std::size_t reads_of_the_entry = 0;
    for (std::size_t step = 0; step < steps; ++step) {
        if (reads) {
            const auto seen = snapshots.seen_by(step + 1);
            ASSERT_TRUE(seen) << c.name;
            open.push_back({*seen, {}});
        }
        const auto & made = c.changes[step % c.changes.size()];
        if (!made.committed) {
            made.apply(versions, shard, step);
            copies_at_most += made.copies_at_most;
            continue;
        }
        for (auto & read : open)
            if (read.rows.empty()) read.rows = rows_of(shard);
        const auto number = snapshots.commit();
        versions.drop_unneeded(entry, snapshots);
        if (!reads) copies_at_most = 0;
        versions.keep(entry, &shard, number);
        made.apply(versions, shard, step);
        copies_at_most += made.copies_at_most;
        shard.committed_at = number;
        snapshots.written(number);
        if (!reads) {
            EXPECT_LE(versions.size(), 1u) << c.name << ", step " << step;
            EXPECT_LE(versions.copied_rows(), copies_at_most) << c.name << ", step " << step;
        }
    }
    EXPECT_LE(versions.copied_rows(), copies_at_most) << c.name;
    for (auto & read : open)
        if (read.rows.empty()) read.rows = rows_of(shard);
    for (std::size_t r = 0; r < open.size(); ++r) {
        const auto state = versions.at(entry, shard, open[r].seen);
        const bool latest = state.what == shard_versions::found::kind::latest;
        ASSERT_TRUE(latest || state.what == shard_versions::found::kind::older) << c.name << ", read " << r;
        EXPECT_EQ(rows_of(latest ? shard : *state.rows), open[r].rows) << c.name << ", read " << r;
        // A read that looks at some ranges alone gets every row of its
        // state inside them, in order, and not the whole entry copied.
        // The state as runs of its sources' rows holds the same rows, and
        // a summary of their times read through the blocks is the model's.
        const auto runs = versions.runs_at(entry, shard, open[r].seen);
        ASSERT_EQ(runs.what, state.what) << c.name << ", read " << r;
        EXPECT_EQ(rows_of(runs.runs), open[r].rows) << c.name << ", read " << r;
        for (const auto & ranges : read_ranges())
            EXPECT_EQ(summary_of(runs.runs, ranges), summary_of(open[r].rows, ranges))
                << c.name << ", read " << r;
        for (const auto & ranges : read_ranges()) {
            const auto near = versions.at(entry, shard, open[r].seen, &ranges);
            // The entry as it is where the commits since changed no row
            // near the ranges.
            const bool near_latest = near.what == shard_versions::found::kind::latest;
            ASSERT_TRUE(near_latest || near.what == state.what) << c.name << ", read " << r;
            if (near_latest) ++reads_of_the_entry;
            const auto & rows = near_latest ? shard : *near.rows;
            const auto all = rows_of(rows);
            for (const auto & [begin, end] : ranges)
                EXPECT_EQ(rows_between(all, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end)),
                          rows_between(open[r].rows, static_cast<std::int64_t>(begin),
                                       static_cast<std::int64_t>(end)))
                    << c.name << ", read " << r;
            if (near.made) {
                EXPECT_LT(rows.size(), open[r].rows.size()) << c.name << ", read " << r;
            }
        }
    }
    // Rows appended far from a read's ranges copy nothing for it: the
    // appends' reads of the first block, of the edge of two blocks and
    // before every row read the entry itself.
    if (reads && std::string{c.name} == "appends") {
        EXPECT_GE(reads_of_the_entry, 3 * (open.size() - 1)) << c.name;
    }
    // Once no read is open, every state goes.
    snapshots.set_read_lease(std::chrono::milliseconds{0});
    versions.drop_unneeded(snapshots);
    EXPECT_EQ(versions.size(), 0u) << c.name;
    EXPECT_EQ(versions.copied_rows(), 0u) << c.name;
}

TEST(kept_states, a_read_open_over_many_commits_reads_the_entry_as_it_was_from_the_changed_rows)
{
    for (const auto & c : cases())
        run(c, true);
}

TEST(kept_states, without_an_open_read_only_the_last_commits_state_stays)
{
    for (const auto & c : cases())
        run(c, false);
}

} // namespace YVO_FILE_ID

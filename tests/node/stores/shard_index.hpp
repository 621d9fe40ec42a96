#pragma once

// The shard entries a node stores, filed by table and by shard start, so
// that a read finds the entries its time ranges meet in log n steps and a
// table's removal visits its own entries only. A row's time lies near its
// entry's start, not always inside the entry's width (a push names its
// start, the rows their times): each table keeps how far before and after
// their starts its entries' row times have reached, widened as rows arrive
// and never narrowed, so that a look-up by ranges gives every entry holding
// a row inside them (and maybe a few more, which the reader's own test of
// each row's time passes over).

#include "time/interval.hpp"
#include "time/row_time.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace yvo::test_node {

class shard_index
{
  public:
    // Files entry `name` under `table` at `start_ms` (refiling it when
    // either changed); `times` are the row times it was just given.
    void file(const std::string & name, const std::string & table, std::int64_t start_ms,
              std::span<const std::int64_t> times);
    void unfile(const std::string & name);
    // The number of the last transaction committed into a filed entry.
    void committed(const std::string & name, std::uint64_t number);
    // The latest such number of the table's entries (0: none).
    std::uint64_t latest_commit(const std::string & table) const;
    // Forgets the table and its entries, and gives back their names.
    std::vector<std::string> take_table(const std::string & table);

    // The table entry `name` is filed under; null when it is not filed.
    const std::string * table_of(std::string_view name) const;
    // The table's entries, by start, then in the order they were made.
    std::vector<std::string> entries(const std::string & table) const;
    // Calls `visit(start_ms, name)` for each of the table's entries, by start.
    void visit_by_start(const std::string & table,
                        const std::function<void(std::int64_t, const std::string &)> & visit) const;
    // The table's entries that may hold a row inside `ranges`: every one
    // that does. In the order of `entries(table)`.
    std::vector<std::string> entries(const std::string & table, const time::interval_list & ranges) const;

  private:
    // (start in ms, when the node made the entry, entry name).
    using filed_start = std::tuple<std::int64_t, std::uint64_t, std::string>;
    struct table_entries
    {
        std::set<filed_start> by_start;
        // Every row time of the entries lies within [start + earliest,
        // start + latest], in nanoseconds.
        time::wide_ns earliest = 0;
        time::wide_ns latest = 0;
        // The entries' commit numbers but 0, so that a stamped read learns
        // in one step whether one of them committed after it began.
        std::multiset<std::uint64_t> commits;
    };
    struct filed_entry
    {
        std::string table;
        std::int64_t start_ms = 0;
        std::uint64_t committed = 0;
        std::uint64_t made = 0;
    };

    std::map<std::string, table_entries, std::less<>> tables_;
    // By entry name: the table and start it is filed under.
    std::map<std::string, filed_entry, std::less<>> filed_;
    // The number the next entry filed is made with.
    std::uint64_t next_made_ = 0;
};

} // namespace yvo::test_node

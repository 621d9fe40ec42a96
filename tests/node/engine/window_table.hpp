#pragma once

// An aggregated table as a cluster keeps it: the rows pushed into it go to
// its window, and its stored rows are what the window gives out. The node
// follows a cluster's insertion step by step, as plain loops over the rows:
// - An insertion first skips the late rows: those older than the newest row
//   taken in before, less the watermark. Its rows go to partitions
//   by the values of the partition columns, each partition's rows in time
//   order.
// - Time windows of `size`, one starting every `hop`: a window ends on a
//   multiple of the hop, and starts `size` before (not before 1970); a row
//   belongs to every window it falls in. A window keeps the rows each
//   insertion brought to it while it is open; it closes when it starts
//   before the start bound: the newest row less the watermark, rounded down
//   to the hop, less the window size (less the size less the hop when the
//   rounding moved it). Every insertion writes the current value of every
//   window it meets and of every window a partition keeps open, at the
//   window's start.
// - Row windows of `size` rows, one starting every `hop` rows of a
//   partition: each insertion adds its rows to the partition's rows not yet
//   dropped, writes every window that starts among them (at its first row's
//   time) and drops the rows of the windows that lie wholly before the
//   newest row less the watermark (keeping those a later window still
//   reads).
// - An infinite window: each insertion writes, at time 0, the value over
//   every row a partition ever took in, for the partitions it reaches and
//   (unchanged) the others: those it reaches in every column (NULL where an
//   aggregation has no value: first and last of NULLs alone), the others in
//   every column once some column has a value to show.
// What an insertion wrote for windows that were still open is taken back
// from the stored rows by the next insertion, before it writes again; the
// rest stays. (So a hopping row window whose size is not a multiple of its
// hop starts its windows anew after the rows an insertion drops, as a
// cluster does.) What a cluster refuses and what the node does not model
// (window sizes in calendar months or years, rows before 1970) throw
// `unmodelled_request`.

#include "node/engine/window_value.hpp"

#include "records/tables/ts_root.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yvo::test_node {

struct window_definition
{
    enum class window_kind : std::uint8_t
    {
        rows,
        time,
        infinite,
    };

    window_kind kind = window_kind::time;
    // Row windows: the rows of a window and the rows from one window start
    // to the next.
    std::uint64_t size_rows = 0;
    std::uint64_t hop_rows = 0;
    // Time windows, in nanoseconds (a day is 86 400 s).
    std::int64_t size_ns = 0;
    std::int64_t hop_ns = 0;
    // Whole seconds.
    std::int64_t watermark_s = 0;
    // The source columns (indexes into a row's cells) whose values make a
    // row's partition, in key order.
    std::vector<std::size_t> partition;
    // The table's columns, by their index.
    std::vector<window_column> columns;
};

// The window of an aggregated table from its definition, whose source column
// positions index `sources` (the table's columns, in order). Throws
// `unmodelled_request` for what the node does not model.
window_definition make_window_definition(const kernel::ts_aggregated & aggregated,
                                         std::span<const kernel::column_type> sources);

// A stored row of an aggregated table: its time and a cell per column.
struct window_output_row
{
    std::int64_t time_ns = 0;
    std::vector<assigned_value> cells;

    friend bool operator==(const window_output_row &, const window_output_row &) = default;
};

class window_table
{
  public:
    explicit window_table(window_definition definition);

    // Takes in the rows of one insertion, in any order. Throws
    // `unmodelled_request`, leaving the table part-way: insert into a copy
    // to keep the table as it was.
    void insert(std::vector<window_row> rows);

    // The stored rows, by time.
    const std::vector<window_output_row> & rows() const noexcept { return rows_; }
    const window_definition & definition() const noexcept { return definition_; }

  private:
    using kept_runs = std::vector<std::vector<window_row>>;

    struct partition
    {
        // Time windows: by start, the runs each open window received.
        std::map<std::int64_t, kept_runs> windows;
        // Row windows: the rows not dropped yet.
        std::vector<window_row> pending;
        // The infinite window: every run.
        kept_runs runs;
    };

    struct emitted
    {
        std::vector<window_output_row> written;
        std::vector<window_output_row> open;
    };

    window_output_row output_row(std::int64_t time_ns, std::span<const window_run> runs) const;
    void insert_time(std::map<std::string, std::vector<window_row>> & touched,
                     std::optional<std::int64_t> cutoff, emitted & out);
    void insert_rows(std::map<std::string, std::vector<window_row>> & touched,
                     std::optional<std::int64_t> cutoff, emitted & out);
    void insert_infinite(std::map<std::string, std::vector<window_row>> & touched, emitted & out);

    window_definition definition_;
    // The newest row taken in before (none yet: no row is late).
    std::optional<std::int64_t> last_insert_ns_;
    // By the bytes of their key.
    std::map<std::string, partition> partitions_;
    std::vector<window_output_row> rows_;
    // What the last insertion wrote for windows still open.
    std::vector<window_output_row> open_;
};

} // namespace yvo::test_node

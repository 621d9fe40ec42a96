#include "node/engine/window_table.hpp"

#include "node/engine/unmodelled_request.hpp"

#include "time/duration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <utility>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace window_tables {

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t largest_time_ns = std::numeric_limits<std::int64_t>::max();
// What INFINITEWINDOW() sends as its window size and hop.
constexpr time::duration infinite_extent{0, 0, 0, std::numeric_limits<std::int64_t>::max(), 999'999'999};

std::int64_t time_extent_ns(const time::duration & extent, std::string_view what)
{
    if (extent.years != 0 || extent.months != 0)
        throw unmodelled_request{
            fmt::format("an aggregated table whose window {} is in calendar months or years", what)};
    const __int128 ns =
        (static_cast<__int128>(extent.days) * 86'400 + extent.seconds) * ns_per_second + extent.nanoseconds;
    if (ns <= 0)
        throw unmodelled_request{fmt::format("an aggregated table whose window {} is not positive", what)};
    return static_cast<std::int64_t>(std::min<__int128>(ns, largest_time_ns));
}

std::uint64_t row_extent(std::uint64_t rows, std::string_view what)
{
    if (rows == 0)
        throw unmodelled_request{fmt::format("an aggregated table whose row window {} is 0", what)};
    return rows;
}

std::string column_text(const boost::asio::const_buffer & bytes)
{
    std::string text{static_cast<const char *>(bytes.data()), bytes.size()};
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The bytes of a row's partition: a value after another, each marked with
// its kind, compared as bytes (doubles by their bits).
std::string partition_key(const window_row & row, std::span<const std::size_t> partition)
{
    std::string key;
    for (const std::size_t source : partition) {
        std::visit(
            [&]<typename V>(const V & value) {
                if constexpr (std::is_same_v<V, double>) {
                    const auto bits = std::bit_cast<std::uint64_t>(value);
                    key += 'd';
                    key.append(reinterpret_cast<const char *>(&bits), sizeof bits);
                } else if constexpr (std::is_same_v<V, std::int64_t>) {
                    key += 'i';
                    key.append(reinterpret_cast<const char *>(&value), sizeof value);
                } else if constexpr (std::is_same_v<V, yvo::timespec>) {
                    key += 't';
                    key.append(reinterpret_cast<const char *>(&value.tv_sec), sizeof value.tv_sec);
                    key.append(reinterpret_cast<const char *>(&value.tv_nsec), sizeof value.tv_nsec);
                } else {
                    const auto size = static_cast<std::uint32_t>(value.size());
                    key += 's';
                    key.append(reinterpret_cast<const char *>(&size), sizeof size);
                    key += value;
                }
            },
            row.cells[source]);
    }
    return key;
}

bool earlier(const window_row & a, const window_row & b)
{
    return a.time_ns < b.time_ns;
}

bool earlier_output(const window_output_row & a, const window_output_row & b)
{
    return a.time_ns < b.time_ns;
}

// The first row at or after `time_ns`, from `from` on.
std::size_t first_at_or_after(std::span<const window_row> rows, std::size_t from, __int128 time_ns)
{
    while (from < rows.size() && rows[from].time_ns < time_ns)
        ++from;
    return from;
}

} // namespace window_tables

window_definition make_window_definition(const kernel::ts_aggregated & aggregated,
                                         std::span<const kernel::column_type> sources)
{
    using namespace window_tables;
    window_definition out;
    out.watermark_s = aggregated.watermark.count();
    if (out.watermark_s < 0) throw unmodelled_request{"an aggregated table with a negative watermark"};
    const auto * size_rows = std::get_if<std::uint64_t>(&aggregated.window_size);
    const auto * hop_rows = std::get_if<std::uint64_t>(&aggregated.hop_size);
    if ((size_rows == nullptr) != (hop_rows == nullptr))
        throw unmodelled_request{
            "an aggregated table whose window size and hop are of two kinds (a cluster refuses it)"};
    if (size_rows != nullptr) {
        out.kind = window_definition::window_kind::rows;
        out.size_rows = row_extent(*size_rows, "size");
        out.hop_rows = row_extent(*hop_rows, "hop");
    } else {
        const auto & size = std::get<time::duration>(aggregated.window_size);
        const auto & hop = std::get<time::duration>(aggregated.hop_size);
        if (size == infinite_extent && hop == infinite_extent) {
            out.kind = window_definition::window_kind::infinite;
        } else {
            out.kind = window_definition::window_kind::time;
            if (hop.days != 0 && (hop.seconds != 0 || hop.nanoseconds != 0))
                throw unmodelled_request{
                    "an aggregated table whose hop mixes days and seconds (a cluster cannot round "
                    "a time onto it)"};
            out.size_ns = time_extent_ns(size, "size");
            out.hop_ns = time_extent_ns(hop, "hop");
        }
    }
    if (aggregated.partition_columns.size() > 254)
        throw unmodelled_request{
            "an aggregated table of more than 254 partition columns (a cluster refuses it)"};
    for (const auto & column : aggregated.partition_columns) {
        if (column.index >= sources.size())
            throw unmodelled_request{fmt::format(
                "an aggregated table partitioned by a column of index {} it lacks", column.index)};
        out.partition.push_back(column.index);
    }
    // By the column's index; of an index given twice the first counts.
    std::map<std::uint64_t, window_column> columns;
    for (const auto & column : aggregated.columns) {
        if (column.index >= sources.size())
            throw unmodelled_request{
                fmt::format("aggregated column \"{}\" reads a column of index {} the table lacks",
                            column_text(column.column.name), column.index)};
        if (static_cast<std::uint8_t>(column.column.type) >
            static_cast<std::uint8_t>(kernel::column_type::symbol))
            throw unmodelled_request{fmt::format("aggregated column \"{}\" of type {}",
                                                 column_text(column.column.name),
                                                 static_cast<int>(column.column.type))};
        columns.try_emplace(column.column.index,
                            window_column{column_text(column.column.name), column.column.type,
                                          static_cast<aggregation_type>(column.aggregation), column.index,
                                          kind_of_column(sources[column.index])});
    }
    for (auto & [index, column] : columns)
        out.columns.push_back(std::move(column));
    return out;
}

window_table::window_table(window_definition definition) : definition_{std::move(definition)} {}

window_output_row window_table::output_row(std::int64_t time_ns, std::span<const window_run> runs) const
{
    window_output_row row{time_ns, {}};
    row.cells.reserve(definition_.columns.size());
    for (const window_column & column : definition_.columns)
        row.cells.push_back(column_value(column, runs).value);
    return row;
}

void window_table::insert(std::vector<window_row> rows)
{
    using namespace window_tables;
    std::stable_sort(rows.begin(), rows.end(), earlier);
    if (!rows.empty() && rows.front().time_ns < 0)
        throw unmodelled_request{"a row before 1970 pushed into an aggregated table"};
    const __int128 watermark_ns =
        static_cast<__int128>(definition_.watermark_s) * window_tables::ns_per_second;
    // Rows older than the newest row taken in before, less the watermark,
    // come too late.
    std::size_t first = 0;
    if (last_insert_ns_ && *last_insert_ns_ >= watermark_ns)
        first = first_at_or_after(rows, 0, *last_insert_ns_ - watermark_ns);
    // The late limit never moves back. Taken from each insertion's last row
    // alone, it moved back after a late row, and the rows of a window closed
    // before came in again: the window was written a second time, beside
    // its first row.
    std::optional<std::int64_t> newest = last_insert_ns_;
    if (!rows.empty() && (!newest || rows.back().time_ns > *newest)) newest = rows.back().time_ns;
    if (first == rows.size()) {
        last_insert_ns_ = newest;
        return;
    }
    const std::int64_t last_time = *newest;
    // What the last insertion wrote for open windows is written again below.
    for (const window_output_row & open : open_)
        if (const auto found = std::find(rows_.begin(), rows_.end(), open); found != rows_.end())
            rows_.erase(found);
    open_.clear();

    // Each partition's rows, in time order.
    std::map<std::string, std::vector<window_row>> touched;
    for (std::size_t r = first; r < rows.size(); ++r)
        touched[partition_key(rows[r], definition_.partition)].push_back(std::move(rows[r]));
    std::optional<std::int64_t> cutoff;
    if (last_time >= watermark_ns) cutoff = static_cast<std::int64_t>(last_time - watermark_ns);

    emitted out;
    switch (definition_.kind) {
    case window_definition::window_kind::time:
        insert_time(touched, cutoff, out);
        break;
    case window_definition::window_kind::rows:
        insert_rows(touched, cutoff, out);
        break;
    default:
        insert_infinite(touched, out);
        break;
    }
    // One partition writes in time order; several are sorted together.
    if (!definition_.partition.empty())
        std::stable_sort(out.written.begin(), out.written.end(), earlier_output);
    std::vector<window_output_row> stored;
    stored.reserve(rows_.size() + out.written.size());
    std::merge(std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()),
               std::make_move_iterator(out.written.begin()), std::make_move_iterator(out.written.end()),
               std::back_inserter(stored), earlier_output);
    rows_ = std::move(stored);
    open_ = std::move(out.open);
    last_insert_ns_ = newest;
}

void window_table::insert_time(std::map<std::string, std::vector<window_row>> & touched,
                               std::optional<std::int64_t> cutoff, emitted & out)
{
    using namespace window_tables;
    const std::int64_t size = definition_.size_ns;
    const std::int64_t hop = definition_.hop_ns;
    const __int128 lead = static_cast<__int128>(size) - hop;
    // The earliest window of a row: its window ends on the first multiple
    // of the hop after it; none starts before 1970.
    const auto first_window = [&](std::int64_t time) -> std::int64_t {
        const __int128 start = static_cast<__int128>(time - time % hop) - lead;
        return static_cast<std::int64_t>(std::clamp<__int128>(start, 0, largest_time_ns));
    };
    // Windows that start before the start bound are closed.
    std::optional<std::int64_t> bound;
    if (cutoff) {
        const std::int64_t aligned = *cutoff - *cutoff % hop;
        const __int128 lookback = aligned == *cutoff ? static_cast<__int128>(size) : lead;
        if (lookback < aligned)
            bound = static_cast<std::int64_t>(std::min<__int128>(aligned - lookback, largest_time_ns));
    }
    const auto is_open = [&](std::int64_t start) { return !bound || start >= *bound; };

    // One partition's windows, those its kept windows and its new rows
    // make, in order of their starts.
    const auto walk = [&](partition & kept, std::span<const window_row> run) {
        auto entry = kept.windows.begin();
        std::size_t row = 0;
        std::optional<std::int64_t> window;
        if (!run.empty()) window = first_window(run.front().time_ns);
        const auto write = [&](std::int64_t start, const kept_runs * before,
                               std::span<const window_row> fresh) {
            std::vector<window_run> runs;
            if (before != nullptr)
                for (const auto & earlier_run : *before)
                    runs.emplace_back(earlier_run);
            if (!fresh.empty()) runs.push_back(fresh);
            out.written.push_back(output_row(start, runs));
            if (is_open(start)) out.open.push_back(out.written.back());
        };
        while (entry != kept.windows.end() || row < run.size()) {
            if (!window || (entry != kept.windows.end() && entry->first < *window)) {
                write(entry->first, &entry->second, {});
                ++entry;
                continue;
            }
            const __int128 end = static_cast<__int128>(*window) + size;
            const std::size_t past = end >= largest_time_ns ? run.size() : first_at_or_after(run, row, end);
            if (past == row) {
                window = first_window(run[row].time_ns);
                continue;
            }
            const std::span<const window_row> fresh = run.subspan(row, past - row);
            const bool same = entry != kept.windows.end() && entry->first == *window;
            write(*window, same ? &entry->second : nullptr, fresh);
            if (is_open(*window)) {
                if (!same) entry = kept.windows.emplace_hint(entry, *window, kept_runs{});
                entry->second.emplace_back(fresh.begin(), fresh.end());
            }
            if (entry != kept.windows.end() && entry->first == *window) ++entry;
            const __int128 next = static_cast<__int128>(*window) + hop;
            if (next > largest_time_ns) return;
            window = static_cast<std::int64_t>(next);
            row = first_at_or_after(run, row, next);
            if (row == run.size()) window.reset();
        }
    };
    const auto close = [&](partition & kept) {
        if (bound) kept.windows.erase(kept.windows.begin(), kept.windows.lower_bound(*bound));
    };
    for (auto & [key, run] : touched) {
        partition & kept = partitions_[key];
        walk(kept, run);
        close(kept);
    }
    for (auto & [key, kept] : partitions_) {
        if (touched.contains(key)) continue;
        walk(kept, {});
        close(kept);
    }
}

void window_table::insert_rows(std::map<std::string, std::vector<window_row>> & touched,
                               std::optional<std::int64_t> cutoff, emitted & out)
{
    using namespace window_tables;
    const std::uint64_t size = definition_.size_rows;
    const std::uint64_t hop = definition_.hop_rows;
    const auto step = [&](partition & kept, std::vector<window_row> run) {
        // New rows after the kept ones of the same time.
        std::vector<window_row> pending;
        pending.reserve(kept.pending.size() + run.size());
        std::merge(std::make_move_iterator(kept.pending.begin()), std::make_move_iterator(kept.pending.end()),
                   std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()),
                   std::back_inserter(pending), earlier);
        kept.pending = std::move(pending);
        const std::uint64_t rows = kept.pending.size();
        std::vector<window_output_row> results;
        for (std::uint64_t start = 0; start < rows; start += std::min(hop, rows - start)) {
            const window_run window{kept.pending.data() + start, std::min(size, rows - start)};
            results.push_back(output_row(kept.pending[start].time_ns, std::span{&window, 1}));
        }
        // The rows before the cut-off go, but for those of the windows that
        // later rows may still reach (all arithmetic unsigned, as a cluster
        // counts).
        std::uint64_t before_cutoff = 0;
        if (cutoff)
            while (before_cutoff < rows && kept.pending[before_cutoff].time_ns < *cutoff)
                ++before_cutoff;
        const std::uint64_t into_hop = before_cutoff % hop;
        const std::uint64_t keep = into_hop == 0 ? size : size - hop + into_hop;
        const std::uint64_t dropped = keep < before_cutoff ? before_cutoff - keep : 0;
        const std::uint64_t closed = dropped / hop;
        for (std::uint64_t r = 0; r < results.size(); ++r) {
            if (r >= closed) out.open.push_back(results[r]);
            out.written.push_back(std::move(results[r]));
        }
        kept.pending.erase(kept.pending.begin(), kept.pending.begin() + static_cast<std::ptrdiff_t>(dropped));
    };
    for (auto & [key, run] : touched)
        step(partitions_[key], std::move(run));
    for (auto & [key, kept] : partitions_)
        if (!touched.contains(key)) step(kept, {});
}

void window_table::insert_infinite(std::map<std::string, std::vector<window_row>> & touched, emitted & out)
{
    // A partition the insertion brought rows is written, in every column
    // (NULL where an aggregation has no value: first and last of NULLs
    // alone), as a time window of them is; another one, in every column or
    // in none: once some column has a value to show. Left to each column, a
    // partition of NULLs under first or last would show in the insertion
    // that brought its rows and vanish in the next, its other columns still
    // written; left out where it brought rows, the one row of an infinite
    // window of first(v) over NULLs was never read.
    const auto write = [&](const partition & kept, bool brought_rows) {
        std::vector<window_run> runs;
        for (const auto & run : kept.runs)
            runs.emplace_back(run);
        window_output_row row{0, {}};
        bool shown = brought_rows;
        for (const window_column & column : definition_.columns) {
            window_value value = column_value(column, runs);
            shown = shown || !value.empty;
            row.cells.push_back(std::move(value.value));
        }
        if (shown) out.written.push_back(std::move(row));
    };
    for (auto & [key, run] : touched) {
        partition & kept = partitions_[key];
        kept.runs.push_back(std::move(run));
        write(kept, true);
    }
    for (auto & [key, kept] : partitions_)
        if (!touched.contains(key)) write(kept, false);
    out.open = out.written;
}

} // namespace yvo::test_node

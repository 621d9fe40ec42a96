#include "node/answers/pushed_columns.hpp"
#include "node/stores/time_ranges.hpp"

#include "serialization/kernel/ts_root_codec.hpp"
#include "util/huge_pages.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace yvo::test_node {

namespace {

using protocol::ts::column_kind;

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

std::int64_t shard_start_of(std::int64_t ns, std::int64_t shard_size)
{
    return floor_div(floor_div(ns, 1'000'000), shard_size) * shard_size;
}

} // namespace

std::vector<std::pair<__int128, __int128>> nanosecond_ranges(const time::interval_list & ranges)
{
    std::vector<std::pair<__int128, __int128>> wanted;
    wanted.reserve(ranges.size());
    for (const auto & range : ranges)
        wanted.emplace_back(time::to_wide_ns(range.begin), time::to_wide_ns(range.end));
    return merged_ranges(std::move(wanted));
}

namespace {

// The first range that ends after `ns`: the only one that can hold it.
auto range_ending_after(const std::vector<std::pair<__int128, __int128>> & ranges, __int128 ns)
{
    return std::ranges::upper_bound(ranges, ns, {}, [](const auto & range) { return range.second; });
}

} // namespace

bool inside_one_of(const std::vector<std::pair<__int128, __int128>> & ranges, std::int64_t ns)
{
    const auto range = range_ending_after(ranges, ns);
    return range != ranges.end() && ns >= range->first;
}

std::optional<std::vector<std::pair<std::int64_t, const stored_shard *>>>
whole_shards(std::span<const stored_shard * const> shards, const time::interval_list & ranges,
             std::int64_t shard_size)
{
    const auto wanted = nanosecond_ranges(ranges);
    std::map<std::int64_t, const stored_shard *> by_start;
    for (const auto * shard : shards) {
        if (shard->size() == 0) continue;
        const bool in_order = shard->blocks.rows() == shard->size()
                                  ? shard->blocks.in_order()
                                  : std::is_sorted(shard->times.begin(), shard->times.end());
        if (!in_order) return std::nullopt;
        const auto first = shard->times.front();
        const auto last = shard->times.back();
        // A shard wholly outside the ranges gives no rows; one that is not
        // wholly inside one of them is not whole.
        const auto range = range_ending_after(wanted, first);
        if (range == wanted.end() || last < range->first) continue;
        const auto start = shard_start_of(first, shard_size);
        if (shard_start_of(last, shard_size) != start || first < range->first || last >= range->second ||
            !by_start.emplace(start, shard).second)
            return std::nullopt;
    }
    return std::vector<std::pair<std::int64_t, const stored_shard *>>{by_start.begin(), by_start.end()};
}

std::map<std::int64_t, std::vector<picked_row>> rows_by_shard(std::span<const stored_shard * const> shards,
                                                              const time::interval_list & ranges,
                                                              std::int64_t shard_size)
{
    // The ranges in nanoseconds, once, not per row.
    const auto wanted = nanosecond_ranges(ranges);
    const __int128 shard_ns = static_cast<__int128>(shard_size) * 1'000'000;
    std::map<std::int64_t, std::vector<picked_row>> picked;
    std::vector<picked_row> * last = nullptr;
    __int128 last_begin = 0;
    for (const auto * shard : shards) {
        shard->visit_near(wanted, [&](std::size_t first, std::size_t count) {
            for (auto r = first; r < first + count; ++r) {
                const auto ns = shard->times[r];
                if (!inside_any(wanted, ns)) continue;
                // The shard of the row before holds this one too, mostly.
                if (last == nullptr || ns < last_begin || ns - last_begin >= shard_ns) {
                    const std::int64_t start = shard_start_of(ns, shard_size);
                    last = &picked[start];
                    last_begin = static_cast<__int128>(start) * 1'000'000;
                    // Room for the rest of the run at once, not grown in
                    // steps (in huge pages when large: a read picks every
                    // row again).
                    if (last->empty()) util::reserve_large(*last, first + count - r);
                }
                last->push_back({shard, r, ns});
            }
        });
    }
    // Rows mostly arrive in time order: sorting is then a check.
    const auto by_time = [](const picked_row & a, const picked_row & b) { return a.time_ns < b.time_ns; };
    for (auto & [start, rows] : picked)
        if (!std::is_sorted(rows.begin(), rows.end(), by_time))
            std::stable_sort(rows.begin(), rows.end(), by_time);
    return picked;
}

std::optional<std::map<std::uint64_t, std::string>> column_names(const table_store & tables,
                                                                 const std::string & table)
{
    const auto record = tables.schema_record(table);
    if (!record) return std::nullopt;
    kernel::ts_root schema;
    serialization::read_view content{record->data(), record->size()};
    if (serialization::versioned_codec<kernel::ts_root>::decode(content, schema)) return std::nullopt;
    std::map<std::uint64_t, std::string> names;
    const auto add = [&](const kernel::column_mapping & column) {
        std::string name{static_cast<const char *>(column.name.data()), column.name.size()};
        if (!name.empty() && name.back() == '\0') name.pop_back();
        names.emplace(column.index, std::move(name));
    };
    // An aggregated table is read by the columns its window fills.
    if (schema.aggregated)
        for (const auto & column : schema.aggregated->columns)
            add(column.column);
    else
        for (const auto & column : schema.columns)
            add(column);
    return names;
}

bool listed_for_read(const std::map<std::uint64_t, std::string> & names, std::uint64_t index,
                     bool ignore_dropped)
{
    if (static_cast<std::int64_t>(index) < 0 || names.contains(index)) return true;
    if (ignore_dropped) return false;
    throw stale_read{};
}

namespace {

// Whether a stored column holds cells of `kind`: integers and doubles share
// their words, as their texts did.
bool serves(const stored_column & column, column_kind kind)
{
    const bool numbers = kind != column_kind::buffer && kind != column_kind::timespec &&
                         column.kind != column_kind::buffer && column.kind != column_kind::timespec;
    return numbers || column.kind == kind;
}

} // namespace

const stored_column * column_cells::column_in(const stored_shard & shard, column_kind kind) const
{
    const auto found = shard.columns.find(name_);
    return found != shard.columns.end() && serves(found->second, kind) ? &found->second : nullptr;
}

const stored_column * column_cells::column_of(const picked_row & row, column_kind kind)
{
    if (row.shard != shard_) {
        shard_ = row.shard;
        const auto found = shard_->columns.find(name_);
        column_ = found == shard_->columns.end() ? nullptr : &found->second;
    }
    if (column_ == nullptr || !column_->present[row.row]) return nullptr;
    return serves(*column_, kind) ? column_ : nullptr;
}

double column_cells::double_at(const picked_row & row)
{
    const auto * column = column_of(row, column_kind::double_);
    return column ? std::bit_cast<double>(column->words[row.row])
                  : std::bit_cast<double>(0x7FF8000000000000ull);
}

std::int64_t column_cells::integer_at(const picked_row & row)
{
    const auto * column = column_of(row, column_kind::int64);
    return column ? column->words[row.row] : std::numeric_limits<std::int64_t>::min();
}

yvo::timespec column_cells::timestamp_at(const picked_row & row)
{
    const auto * column = column_of(row, column_kind::timespec);
    if (column == nullptr) return yvo::timespec::null();
    return {column->words[2 * row.row], column->words[2 * row.row + 1]};
}

const std::string_view * column_cells::bytes_at(const picked_row & row)
{
    const auto * column = column_of(row, column_kind::buffer);
    if (column == nullptr) return nullptr;
    bytes_ = column->bytes_at(row.row);
    return &bytes_;
}

} // namespace yvo::test_node

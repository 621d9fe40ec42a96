// The bulk reader up to its first block: request checks, schema comparison,
// column choice and the cut of each table's ranges into per-shard pieces.

#include "client/readers/bulk_reader.hpp"
#include "client/readers/schema_name_text.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/read_beside_moves.hpp"
#include "client/tables/ts_shards.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "records/entries/alias.hpp"
#include "time/interval_lists.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace yvo::client {

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

std::string_view limited(const char * text) noexcept
{
    return {text, strnlen(text, max_alias_length)};
}

void verify_columns(std::string_view table, std::span<const char * const> columns)
{
    // Exact bytes, ordered as a strict weak order: "px" never stands for "pxy".
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == nullptr) refuse_argument("Empty column name at tables['{}'].columns[{}]", table, i);
        if (!seen.emplace(columns[i]).second)
            refuse_argument("Using the same column name twice at tables['{}'].columns[{}]", table, i);
    }
}

bool check_column(const kernel::column_mapping & a, const kernel::column_mapping & b) noexcept
{
    return a.index == b.index && a.type == b.type && schema_name_text(a.name) == schema_name_text(b.name) &&
           schema_name_text(a.symtable) == schema_name_text(b.symtable);
}

bool check_columns(const std::vector<kernel::column_mapping> & a,
                   const std::vector<kernel::column_mapping> & b)
{
    return std::ranges::equal(a, b, check_column);
}

bool same_extent(const kernel::window_extent & a, const kernel::window_extent & b)
{
    return a == b;
}

bool same_aggregated(const kernel::ts_aggregated & a, const kernel::ts_aggregated & b)
{
    return a.sample_size == b.sample_size && a.watermark == b.watermark &&
           std::ranges::equal(a.durations, b.durations) && same_extent(a.window_size, b.window_size) &&
           same_extent(a.hop_size, b.hop_size) && check_columns(a.partition_columns, b.partition_columns);
}

void compare_schemas(std::size_t position, std::string_view name, const kernel::ts_root & first,
                     const kernel::ts_root & other)
{
    const char * differs = nullptr;
    if (first.opaque_value != other.opaque_value)
        differs = "next_index";
    else if (first.shard_size != other.shard_size)
        differs = "shard_size";
    else if (first.ttl != other.ttl)
        differs = "ttl";
    else if (!check_columns(first.columns, other.columns))
        differs = "columns";
    else if (first.aggregated.has_value() != other.aggregated.has_value())
        differs = "aggregated";
    else if (first.aggregated && !same_aggregated(*first.aggregated, *other.aggregated))
        differs = "aggregated";
    if (differs != nullptr)
        refuse_argument("table [{}] ('{}') metadata is different ({})", position, name, differs);
}

} // namespace

table_reader::table_reader(node_client_base & handle, const transaction_token & token,
                           const std::vector<column_info> & columns, const kernel::ts_root & definition)
    : handle_{handle}, transaction_{token}, columns_{columns}, definition_{definition},
      shard_size_{definition.shard_size.count()}, ttl_{definition.ttl.count()}, present_ttl_{ttl_}
{
    policy_.tracker = &handle.perf();
    policy_.move_watch = &move_watch_beside_;
}

void table_reader::parse_user_request(const yvo_bulk_reader_table_t & table, time::interval_list & out)
{
    name_ = table.name;
    if (table.range_count == 0) {
        out.push_back({{0, 0}, {95'617'584'000, 0}});
        return;
    }
    if (table.ranges == nullptr) refuse_argument("Got NULL {} with size > 0", "ranges");
    const std::span<const yvo_ts_range_t> ranges{table.ranges, table.range_count};
    auto key = [](const yvo_ts_range_t & r) {
        return std::tuple{r.begin.tv_sec, r.begin.tv_nsec, r.end.tv_sec, r.end.tv_nsec};
    };
    for (const auto & range : ranges)
        if (std::pair{range.begin.tv_sec, range.begin.tv_nsec} >
            std::pair{range.end.tv_sec, range.end.tv_nsec})
            refuse_argument("The ranges array is not valid at tables['{}'].ranges", name_);
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (key(ranges[i]) < key(ranges[i - 1]))
            refuse_argument("The ranges array sort order is not valid at tables['{}'].ranges", name_);
    for (const auto & range : ranges)
        out.push_back({{range.begin.tv_sec, range.begin.tv_nsec}, {range.end.tv_sec, range.end.tv_nsec}});
    // Overlapping ranges are read as their union: each row once.
    time::merge_time_intervals(out);
}

table_approximate_stats table_reader::estimate_ranges()
{
    table_approximate_stats stats;
    stats.listed = false;
    shard_set shards;
    const auto code = ts_get_shards(handle_, transaction_, make_alias(name_), shards, &stats.holders);
    if (is_failure(code)) {
        log::emit(log::level::error, "could not estimate the table range, performance might suffer: {}",
                  error_string(code));
        stats.listing_error = code;
        return stats;
    }
    stats.shards.insert(shards.begin(), shards.end());
    stats.listed = true;
    return stats;
}

void table_reader::generate_ranges(const time::interval_list & requested,
                                   const table_approximate_stats & stats)
{
    for (const auto & range : requested) {
        const auto & b = range.begin;
        const auto & e = range.end;
        if (b == e) continue;
        if (shard_size_ == 0 || shard_size_ == largest) {
            ranges_.push_back(range);
            continue;
        }
        // A listing that succeeded and found no shard means the table holds
        // nothing: cutting 1970 to 5000 into empty requests would send
        // millions of them.
        if (stats.listed && stats.shards.empty()) continue;
        if (!stats.shards.empty()) {
            const std::int64_t b_ms = time::floor_ms(b);
            auto shard = stats.shards.lower_bound(b_ms);
            if (shard != stats.shards.begin() && b_ms < *std::prev(shard) + shard_size_) --shard;
            for (; shard != stats.shards.end(); ++shard) {
                const auto start = time::from_ms(*shard);
                if (!(start < e)) break;
                const auto end = time::from_ms(*shard + shard_size_);
                const time::interval piece{std::max(start, b), std::min(end, e)};
                if (piece.begin < piece.end) ranges_.push_back(piece);
            }
            continue;
        }
        // No shard listed: cut on shard boundaries, in 128-bit nanoseconds so
        // that ranges up to the year 5000 stay exact.
        const time::wide_ns step = static_cast<time::wide_ns>(shard_size_) * time::ns_per_ms;
        const time::wide_ns begin = time::to_wide_ns(b);
        const time::wide_ns end = time::to_wide_ns(e);
        time::wide_ns boundary = time::detail::wide_floor_div(begin, step) * step + step;
        if (boundary >= end) {
            ranges_.push_back(range);
            continue;
        }
        ranges_.push_back({b, time::from_wide_ns(boundary)});
        for (; boundary + step < end; boundary += step)
            ranges_.push_back({time::from_wide_ns(boundary), time::from_wide_ns(boundary + step)});
        ranges_.push_back({time::from_wide_ns(boundary), e});
    }
    next_range_ = 0;
}

time::interval_list table_reader::get_next_intervals()
{
    time::interval_list group;
    if (next_range_ >= ranges_.size()) return group;
    group.push_back(ranges_[next_range_++]);
    if (shard_size_ == 0) return group;
    const std::int64_t shard_start = shard_size_ == largest
                                         ? std::numeric_limits<std::int64_t>::min()
                                         : time::shard_start(group.front().begin, shard_size_);
    while (next_range_ < ranges_.size()) {
        const std::int64_t end_ms = time::floor_ms(ranges_[next_range_].end);
        if (shard_size_ != largest && !(static_cast<time::wide_ns>(end_ms) - shard_start < shard_size_))
            break;
        group.push_back(ranges_[next_range_++]);
    }
    return group;
}

namespace {

// The shards that `requested` spans, at most one past `most_unlisted_shards`.
std::int64_t spanned_shards(const time::interval_list & requested, std::int64_t shard_size)
{
    const time::wide_ns step = static_cast<time::wide_ns>(shard_size) * time::ns_per_ms;
    time::wide_ns count = 0;
    for (const auto & range : requested) {
        count += (time::to_wide_ns(range.end) - time::to_wide_ns(range.begin)) / step + 1;
        if (count > most_unlisted_shards) return most_unlisted_shards + 1;
    }
    return static_cast<std::int64_t>(count);
}

} // namespace

yvo_error_t table_reader::initialize(const yvo_bulk_reader_table_t & table, bool first,
                                     results_info & results)
{
    time::interval_list requested;
    parse_user_request(table, requested);
    auto stats = estimate_ranges();
    // The node refused the listing for a right the user lacks: it refuses
    // each shard's read alike, and that is all there is to say.
    if (!stats.listed && stats.listing_error == yvo_e_access_denied) return stats.listing_error;
    if (!stats.listed && shard_size_ != 0 && shard_size_ != largest &&
        spanned_shards(requested, shard_size_) > most_unlisted_shards)
        throw api_exception(
            stats.listing_error, log::level::error,
            "Could not list the shards of table '{}' ({}): the read spans more than {} shards, too "
            "many to ask each one.",
            name_, error_string(stats.listing_error), most_unlisted_shards);
    generate_ranges(requested, stats);
    holders_ = std::move(stats.holders);
    if (first) {
        // The start's reading of the moves after its first answers rides
        // with the first pass that can carry it (read_beside_moves.hpp).
        move_watch_beside_.watch(make_alias(name_));
        const yvo_error_t code = send_messages(results);
        move_watch_beside_.stop_asking();
        if (is_failure(code) && code != yvo_e_iterator_end) return code;
    }
    rows_consumed_ = 0;
    position_ = {};
    return yvo_e_ok;
}

bulk_reader::~bulk_reader()
{
    tables_.clear();
    validity = dead_object;
}

yvo_error_t bulk_reader::parse_user_request_columns(std::span<const char * const> columns,
                                                    std::string_view first)
{
    columns_given_ = !columns.empty();
    const column_info table_entry{"$table", kernel::column_type::string, table_column_index, {}};
    const column_info timestamp_entry{
        "$timestamp", kernel::column_type::timestamp, timestamp_column_index, {}};
    // Columns come from the schema the reader checked, the one its replies
    // are decoded by: never from a second look-up.
    auto entry_of = [](const kernel::column_mapping & column) {
        column_info info{std::string{schema_name_text(column.name)}, column.type,
                         static_cast<std::int64_t>(column.index), std::nullopt};
        if (const auto symtable = schema_name_text(column.symtable); !symtable.empty())
            info.symtable.emplace(symtable);
        return info;
    };
    if (!columns_given_) {
        output_columns_.push_back(table_entry);
        output_columns_.push_back(timestamp_entry);
        for (const auto & column : schema_->columns) {
            columns_.push_back(entry_of(column));
            output_columns_.push_back(columns_.back());
        }
        return yvo_e_ok;
    }
    for (std::size_t p = 0; p < columns.size(); ++p) {
        const std::string_view name = limited(columns[p]);
        if (name == "$table") {
            output_columns_.push_back(table_entry);
        } else if (name == "$timestamp") {
            output_columns_.push_back(timestamp_entry);
        } else {
            // A name held twice reads the first column of that name.
            const auto found =
                std::ranges::find_if(schema_->columns, [&](const kernel::column_mapping & column) {
                    return schema_name_text(column.name) == name;
                });
            if (found == schema_->columns.end())
                throw api_exception(yvo_e_column_not_found, log::level::error,
                                    "The column name not found at tables['{}'].columns[{}]", first, p);
            columns_.push_back(entry_of(*found));
            output_columns_.push_back(columns_.back());
        }
    }
    return yvo_e_ok;
}

yvo_error_t bulk_reader::initialize(std::span<const char * const> columns,
                                    std::span<const yvo_bulk_reader_table_t> tables)
{
    if (const auto code = handle_->initialize_token(transaction_, yvo::id{}, ring_mapping::cached,
                                                    uuid_generation::generate);
        is_failure(code))
        return code;
    // The schemas come from the cluster, not from the handle's cache: a
    // cached copy may be older than a table removed and created again, and
    // replies decoded by it would turn one column kind into another. The
    // reads refresh the cache.
    const std::string first_name = tables.front().name;
    auto [schema, error] = handle_->ts_get_table_info(make_alias(first_name), read_from_cache::no);
    schema_ = std::move(schema);
    if (is_failure(error)) return error;
    // Every request is addressed by its shard's start, which a shard size of
    // 0 cannot give.
    if (schema_->shard_size.count() <= 0)
        throw api_exception(yvo_e_invalid_argument, log::level::error,
                            "table [0] ('{}') has a shard size of {} ms, which cannot be read", first_name,
                            schema_->shard_size.count());
    if (const auto code = parse_user_request_columns(columns, first_name); is_failure(code)) return code;
    results_ = results_info{};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i != 0) {
            auto [other, failed] =
                handle_->ts_get_table_info(make_alias(tables[i].name), read_from_cache::no);
            if (is_failure(failed)) return failed;
            compare_schemas(i, tables[i].name, schema_.root(), other.root());
        }
        auto reader = std::make_unique<table_reader>(*handle_, transaction_, columns_, schema_.root());
        if (const auto code = reader->initialize(tables[i], i == 0, results_); is_failure(code)) return code;
        tables_.push_back(std::move(reader));
    }
    return yvo_e_ok;
}

yvo_error_t ts_bulk_reader_fetch(node_client_base & handle, std::span<const char * const> columns,
                                 std::span<const yvo_bulk_reader_table_t> tables,
                                 yvo_bulk_reader_internal *& reader)
{
    for (const auto & table : tables)
        if (table.name == nullptr) refuse_argument("Empty table name");
    verify_columns(limited(tables.front().name), columns);
    // The whole start is one read: a node that leaves any of its steps (the
    // read's stamp, the schema, the first pass) unanswered has it all sent
    // again, with a reader of its own each time, so that nothing of a late
    // attempt is handed out. A listing that fails, late or not, is passed
    // over: the shards are then asked one by one.
    // The listings and the first pass are read again when a change of a
    // table's time to live moved rows meanwhile (read_beside_moves.hpp): the
    // later passes are answered as of the first, so that is all a move can
    // meet.
    std::vector<alias<>> names;
    names.reserve(tables.size());
    for (const auto & table : tables)
        names.push_back(make_alias(std::string{limited(table.name)}));
    std::unique_ptr<bulk_reader> created;
    const yvo_error_t started =
        retry_late_read("bulk read of table '" + std::string{limited(tables.front().name)} + "'", [&] {
            return read_beside_moves(
                handle, names,
                [&] {
                    created = std::make_unique<bulk_reader>(handle);
                    return created->initialize(columns, tables);
                },
                [&](std::size_t table) { return created->generation_read_beside(table); });
        });
    if (is_failure(started)) return started;
    bulk_reader * address = created.get();
    handle.objects().track(address, any_unique_ptr{std::move(created)}, "bulk reader");
    reader = address;
    return yvo_e_ok;
}

} // namespace yvo::client

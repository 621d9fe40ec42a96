#include "client/push/push_messages.hpp"

#include "client/tables/tables_info.hpp"
#include "errors/api_exception.hpp"
#include "records/entries/bucket_names.hpp"
#include "time/interval_lists.hpp"
#include "time/row_time.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <limits>

namespace yvo::client {

namespace {

// Beyond it a shard's span in nanoseconds leaves 64 bits: such sizes (the
// whole-time shard among them) put every row into one shard.
constexpr std::uint64_t largest_bounded_shard_size = 9'223'372'036'854;

// Up to this many seconds, a canonical time in nanoseconds fits a signed
// 64-bit count.
constexpr std::uint64_t narrow_seconds = std::numeric_limits<std::int64_t>::max() / time::ns_per_s - 1;

yvo::timespec of(const yvo_timespec_t & t) noexcept
{
    return {t.tv_sec, t.tv_nsec};
}

// The offsets of the rows of `times` (in time order) that lie in the shard
// [first_ns, end_ns), both within 63 bits, written at `out`: the run's end
// is found by halving, then each offset takes a multiplication and a
// subtraction in 64 bits, without a branch a row. Returns how many rows it
// placed: none when a row of the run is not a canonical time inside the
// shard, which the rows' order alone does not rule out (such rows are then
// placed one by one, the long way).
std::size_t place_narrow_run(const yvo_timespec_t * times, std::size_t rows, time::wide_ns first_ns,
                             time::wide_ns end_ns, std::int64_t * out) noexcept
{
    const auto * end = std::partition_point(
        times, times + rows, [end_ns](const yvo_timespec_t & t) { return time::to_wide_ns(of(t)) < end_ns; });
    const auto count = static_cast<std::size_t>(end - times);
    const auto first = static_cast<std::uint64_t>(first_ns);
    const auto span = static_cast<std::uint64_t>(end_ns - first_ns);
    bool outside = false;
    for (std::size_t k = 0; k < count; ++k) {
        const auto seconds = static_cast<std::uint64_t>(times[k].tv_sec);
        const auto nanoseconds = static_cast<std::uint64_t>(times[k].tv_nsec);
        // Unsigned, so that a row outside wraps instead of overflowing.
        const std::uint64_t into = seconds * time::ns_per_s + nanoseconds - first;
        outside |= (seconds > narrow_seconds) | (nanoseconds >= static_cast<std::uint64_t>(time::ns_per_s)) |
                   (into >= span);
        out[k] = static_cast<std::int64_t>(into);
    }
    return outside ? 0 : count;
}

// The rows of `times` before the shard's end, as place_narrow_run finds
// them, for times known canonical and in range: a run long enough to be
// left in place by the serializer is listed in `deferred`, a shorter one
// placed at once.
std::size_t defer_narrow_run(const yvo_timespec_t * times, std::size_t rows, time::wide_ns first_ns,
                             time::wide_ns end_ns, std::int64_t * out, std::vector<offset_run> & deferred)
{
    const auto * end = std::partition_point(
        times, times + rows, [end_ns](const yvo_timespec_t & t) { return time::to_wide_ns(of(t)) < end_ns; });
    const auto count = static_cast<std::size_t>(end - times);
    const offset_run run{times, count, static_cast<std::uint64_t>(first_ns), out};
    if (count * sizeof(std::int64_t) >= protocol::ts::viewed_run_bytes)
        deferred.push_back(run);
    else
        write_offsets(run);
    return count;
}

// The table's truncate ranges merged, then cut at every shard boundary inside them.
void cut_ranges(const yvo_exp_batch_push_table_t & table, std::uint64_t shard_size,
                std::vector<time::interval> & out)
{
    time::interval_list merged;
    merged.reserve(table.truncate_range_count);
    for (std::size_t k = 0; k < table.truncate_range_count; ++k)
        merged.push_back({of(table.truncate_ranges[k].begin), of(table.truncate_ranges[k].end)});
    time::merge_time_intervals(merged);
    for (const auto & range : merged) {
        if (shard_size > largest_bounded_shard_size) {
            out.push_back(range);
            continue;
        }
        const auto size = static_cast<std::int64_t>(shard_size);
        // The shards of the range's first and last nanoseconds.
        const std::int64_t first = time::shard_start(range.begin, size);
        const std::int64_t last =
            time::shard_start(time::from_wide_ns(time::to_wide_ns(range.end) - 1), size);
        if (first >= last) {
            out.push_back(range);
            continue;
        }
        out.push_back({range.begin, time::from_ms(first + size)});
        for (std::int64_t start = first + size; start < last; start += size)
            out.push_back({time::from_ms(start), time::from_ms(start + size)});
        out.push_back({time::from_ms(last), range.end});
    }
}

// The width of one pushed value.
std::size_t width_of(protocol::ts::column_kind kind) noexcept
{
    using protocol::ts::column_kind;
    return kind == column_kind::buffer || kind == column_kind::timespec ? 16 : 8;
}

// The most shards a table's rows (in time order) fill: one a row at most,
// and no more than the shards between the first row's and the last's.
std::size_t most_row_shards(const yvo_exp_batch_push_table_data_t & data, std::uint64_t shard_size)
{
    if (data.row_count == 0) return 0;
    if (data.timestamps == nullptr || shard_size == 0 || shard_size > largest_bounded_shard_size) return 1;
    const auto size = static_cast<std::int64_t>(shard_size);
    const std::int64_t first = time::shard_start(of(data.timestamps[0]), size);
    const std::int64_t last = time::shard_start(of(data.timestamps[data.row_count - 1]), size);
    if (last < first) return data.row_count;
    // Unsigned: the distance between two int64 values fits.
    const std::uint64_t spanned =
        (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first)) / shard_size + 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(data.row_count, spanned));
}

// The metadata of a push before its shards: room for one offset per row
// that has a time, and for the shards the rows fill (a push of one row into
// each of many shards would otherwise grow the list one doubling at a time,
// each copy beside the one before).
shards_metadata make_row_offsets_room(std::span<const yvo_exp_batch_push_table_t> tables,
                                      const yvo_exp_batch_push_table_schema_t * schemas)
{
    shards_metadata meta;
    std::size_t rows = 0;
    std::size_t shards = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto & data = tables[t].data;
        if (data.timestamps != nullptr) rows += data.row_count;
        shards += most_row_shards(data, schemas[t].shard_size);
    }
    if (rows != 0) {
        meta.row_offset_values = util::make_large_array<std::int64_t>(rows);
        meta.row_offsets = {meta.row_offset_values.get(), rows};
    }
    meta.shards.reserve(std::max(shards, tables.size()));
    meta.tables.resize(tables.size());
    return meta;
}

void list_pushed_columns(const yvo_exp_batch_push_table_data_t & data,
                         const yvo_exp_batch_push_table_schema_t & schema, table_shards & shards)
{
    shards.column_names.reserve(data.column_count);
    shards.column_indexes.reserve(data.column_count);
    for (std::size_t c = 0; c < data.column_count; ++c) {
        shards.column_names.emplace_back(data.columns[c].name);
        shards.column_indexes.push_back(schema.columns[c].index);
    }
}

// A table whose shard size no bounded shard takes: its rows from `row` on
// and the ranges [next_range, range_end) make one shard, the rows' offsets
// their times (capped at the largest offset a shard can hold).
void place_in_one_unbounded_shard(shards_metadata & meta, const yvo_exp_batch_push_table_data_t & data,
                                  std::size_t row, std::size_t next_range, std::size_t range_end,
                                  std::size_t & next_offset, table_shards & shards)
{
    if (row >= data.row_count && next_range >= range_end) return;
    shard_info shard{0, 0, 0};
    for (; row < data.row_count; ++row) {
        constexpr time::wide_ns cap = 9'223'372'036'854'000'000;
        meta.row_offsets[next_offset++] =
            static_cast<std::int64_t>(std::min(time::to_wide_ns(of(data.timestamps[row])), cap));
        ++shard.row_count;
    }
    shard.range_count = range_end - next_range;
    meta.shards.push_back(shard);
    ++shards.shard_count;
}

} // namespace

protocol::ts::column_kind push_kind_of(kernel::column_type type) noexcept
{
    using protocol::ts::column_kind;
    switch (type) {
    case kernel::column_type::double_:
        return column_kind::double_;
    case kernel::column_type::blob:
    case kernel::column_type::string:
        return column_kind::buffer;
    case kernel::column_type::timestamp:
        return column_kind::timespec;
    default:
        return column_kind::int64;
    }
}

std::int64_t shard_start_at(const query::ast::table_info & info, const yvo::timespec & t) noexcept
{
    if (!kernel::has_timestamp_index(info.flags) || info.shard_size == 0 ||
        info.shard_size > largest_bounded_shard_size)
        return 0;
    return time::shard_start(t, static_cast<std::int64_t>(info.shard_size));
}

void write_offsets(const offset_run & run)
{
    util::for_each_row_piece(run.count, [&run](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            run.out[k] =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(run.times[k].tv_sec) * time::ns_per_s +
                                          static_cast<std::uint64_t>(run.times[k].tv_nsec) - run.first_ns);
    });
}

void write_offsets(std::span<const offset_run> runs)
{
    std::size_t rows = 0;
    for (const auto & run : runs)
        rows += run.count;
    util::for_each_task(runs.size(), rows, [runs](std::size_t k) { write_offsets(runs[k]); });
}

shards_metadata make_shards_metadata(std::span<const yvo_exp_batch_push_table_t> tables,
                                     const yvo_exp_batch_push_table_schema_t * schemas, bool truncate,
                                     std::vector<offset_run> * deferred)
{
    shards_metadata meta = make_row_offsets_room(tables, schemas);

    std::size_t next_offset = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto & table = tables[t];
        const auto & data = table.data;
        const auto & schema = schemas[t];
        auto & shards = meta.tables[t];
        list_pushed_columns(data, schema, shards);

        // A shard size of 0 cuts nothing: a schema that says so is not one
        // the push can follow.
        if (schema.shard_size == 0)
            throw api_exception(yvo_e_invalid_reply, log::level::error, "table '{}' has a shard size of 0",
                                table.name);
        const std::size_t first_range = meta.truncate_ranges.size();
        if (truncate && table.truncate_range_count != 0)
            cut_ranges(table, schema.shard_size, meta.truncate_ranges);
        const std::size_t range_end = meta.truncate_ranges.size();
        std::size_t next_range = first_range;
        const bool unbounded = schema.shard_size > largest_bounded_shard_size;
        const auto size = static_cast<std::int64_t>(unbounded ? 1 : schema.shard_size);

        if (data.timestamps == nullptr) {
            if (data.row_count != 0) {
                meta.shards.push_back({0, data.row_count, 0});
                ++shards.shard_count;
            }
            // Rows without times leave only the ranges to cut.
        }
        std::size_t row = data.timestamps == nullptr ? data.row_count : 0;
        if (unbounded) {
            place_in_one_unbounded_shard(meta, data, row, next_range, range_end, next_offset, shards);
            continue;
        }
        while (row < data.row_count || next_range < range_end) {
            constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
            const std::int64_t row_start =
                row < data.row_count ? time::shard_start(of(data.timestamps[row]), size) : none;
            const std::int64_t range_start =
                next_range < range_end ? time::shard_start(meta.truncate_ranges[next_range].begin, size)
                                       : none;
            shard_info shard{std::min(row_start, range_start), 0, 0};
            // The shard's span in nanoseconds: a row inside it takes its
            // offset by one subtraction, not the divisions that find its
            // shard; only a row outside it (the next shard's first, or a time
            // beyond what the span can say) is placed the long way.
            const time::wide_ns first_ns = static_cast<time::wide_ns>(shard.start) * time::ns_per_ms;
            const time::wide_ns end_ns = first_ns + static_cast<time::wide_ns>(size) * time::ns_per_ms;
            // Most rows of a shard come in one run of 64-bit work first.
            if (row < data.row_count && first_ns >= 0 && end_ns <= std::numeric_limits<std::int64_t>::max()) {
                const auto * times = data.timestamps + row;
                std::int64_t * out = meta.row_offsets.data() + next_offset;
                const std::size_t placed =
                    deferred != nullptr
                        ? defer_narrow_run(times, data.row_count - row, first_ns, end_ns, out, *deferred)
                        : place_narrow_run(times, data.row_count - row, first_ns, end_ns, out);
                next_offset += placed;
                shard.row_count += placed;
                row += placed;
            }
            while (row < data.row_count) {
                const auto ts = of(data.timestamps[row]);
                const time::wide_ns ns = time::to_wide_ns(ts);
                if (ns >= first_ns && ns < end_ns) {
                    meta.row_offsets[next_offset++] = static_cast<std::int64_t>(ns - first_ns);
                } else {
                    if (time::shard_start(ts, size) != shard.start) break;
                    meta.row_offsets[next_offset++] = time::shard_offset_ns(ts, size);
                }
                ++shard.row_count;
                ++row;
            }
            while (next_range < range_end &&
                   time::shard_start(meta.truncate_ranges[next_range].begin, size) == shard.start) {
                ++shard.range_count;
                ++next_range;
            }
            meta.shards.push_back(shard);
            ++shards.shard_count;
        }
    }
    return meta;
}

push_message make_message(const alias<> & table, const query::ast::table_info & info,
                          const shard_info & shard, const std::int64_t * row_offsets,
                          std::span<const std::string> column_names,
                          std::span<const kernel::ts_column_index> column_indexes,
                          std::span<const yvo_exp_batch_push_column_t> columns, symbol_code_cursors & codes,
                          const time::interval *& next_range, std::size_t first_row,
                          const yvo_exp_batch_options_t & options,
                          yvo_exp_batch_deduplication_mode_t deduplication,
                          std::vector<kernel::ts_column_index> duplicate_columns, column_measures measures,
                          column_piece_measures pieces)
{
    protocol::ts::batch_push_data data;
    data.table = table.name;
    data.table_info = info;
    const auto suffix = format_ts_alias_suffix(static_cast<std::int64_t>(info.shard_size),
                                               static_cast<std::int64_t>(info.ttl));
    data.shard = ts_bucket_name(slice{table.name}, shard.start, slice{suffix});
    data.shard_start = shard.start;
    const bool timed = kernel::has_timestamp_index(info.flags);
    if (timed && row_offsets != nullptr)
        data.timestamps = {row_offsets, static_cast<std::size_t>(shard.row_count)};
    data.columns = column_names;
    data.column_indexes = column_indexes;
    data.where_duplicate = std::move(duplicate_columns);
    data.column_data.reserve(columns.size());
    const auto rows = static_cast<std::size_t>(shard.row_count);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto & column = columns[c];
        const auto found = info.columns.find(std::string_view{column.name});
        // A column the table lacks would be written nowhere: the push fails
        // rather than send it empty.
        if (found == info.columns.end())
            throw api_exception(yvo_e_column_not_found, log::level::error,
                                "could not find column {} in the table info for table '{}'", column.name,
                                table.name);
        const auto & target = found->second;
        protocol::ts::column_view view;
        view.kind = push_kind_of(target.type);
        view.count = rows;
        if (target.type == kernel::column_type::symbol) {
            if (!target.symtable)
                throw api_exception(yvo_e_incompatible_type, log::level::error,
                                    "symbol column '{}' has no symtable in table info for table '{}'",
                                    column.name, table.name);
            const auto cursor = codes.find(symbol_codes_key{*target.symtable, target.index});
            if (cursor == codes.end() ||
                static_cast<std::size_t>(cursor->second.end - cursor->second.next) < rows)
                throw api_exception(yvo_e_incompatible_type, log::level::error,
                                    "could not find column {} in the symbol codes for symtable '{}'",
                                    target.index, *target.symtable);
            view.data = cursor->second.next;
            cursor->second.next += rows;
        } else {
            view.data = static_cast<const std::uint8_t *>(column.data) + first_row * width_of(view.kind);
            // Measured once, for the size estimate and the serializer alike;
            // many values by pieces of rows, which also place their bytes.
            if (view.kind == protocol::ts::column_kind::buffer) {
                const auto * values = static_cast<const protocol::ts::byte_range *>(view.data);
                if (c < measures.size() && measures[c]) {
                    view.measure = *measures[c];
                    if (c < pieces.size()) view.pieces = pieces[c];
                } else if (util::row_piece_count(rows) > 1) {
                    view.pieces = protocol::ts::measure_buffer_pieces(values, rows);
                    view.measure = protocol::ts::whole_measure(view.pieces);
                } else {
                    view.measure = protocol::ts::measure_buffers(values, rows);
                }
            }
        }
        data.column_data.push_back(view);
    }

    const auto dedup = static_cast<std::uint8_t>(deduplication);
    switch (static_cast<std::uint32_t>(options.mode)) {
    case yvo_exp_batch_push_fast:
        return protocol::ts::batch_push{std::move(data), 1, dedup};
    case yvo_exp_batch_push_transactional:
        return protocol::ts::batch_push{std::move(data), 0, dedup};
    case yvo_exp_batch_push_truncate:
        if (shard.range_count != 0) {
            const std::span<const time::interval> ranges{next_range,
                                                         static_cast<std::size_t>(shard.range_count)};
            next_range += shard.range_count;
            return protocol::ts::batch_push_truncate{std::move(data), ranges};
        }
        return protocol::ts::batch_push{std::move(data), 0, dedup};
    default:
        return protocol::ts::batch_push_async{std::move(data), dedup};
    }
}

std::uint64_t estimate_serialized_size(const protocol::ts::batch_push_data & data)
{
    std::uint64_t width = 0;
    std::uint64_t lengths = 0;
    std::uint64_t rows = 0;
    for (const auto & column : data.column_data) {
        width += width_of(column.kind);
        rows = std::max<std::uint64_t>(rows, column.count);
        if (column.kind != protocol::ts::column_kind::buffer) continue;
        if (column.measure) {
            lengths += column.measure->lengths;
            continue;
        }
        const auto * values = static_cast<const protocol::ts::byte_range *>(column.data);
        for (std::size_t i = 0; i < column.count; ++i)
            lengths += values[i].size;
    }
    rows = std::max<std::uint64_t>(rows, data.timestamps.size());
    return (width + 8) * rows + 88 + 49 * data.columns.size() + lengths;
}

std::string batch_push_flags_to_string(std::uint64_t push_flags)
{
    std::string text;
    if ((push_flags & yvo_exp_batch_push_flag_write_through) != 0) text = "write_through";
    if ((push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0) {
        if (!text.empty()) text += ',';
        text += "asynchronous_client_push";
    }
    return text;
}

std::string_view batch_push_mode_to_string(std::uint32_t mode) noexcept
{
    switch (mode) {
    case yvo_exp_batch_push_transactional:
        return "transactional";
    case yvo_exp_batch_push_truncate:
        return "truncate";
    case yvo_exp_batch_push_fast:
        return "fast";
    case yvo_exp_batch_push_async:
        return "async";
    }
    return "unknown";
}

} // namespace yvo::client

namespace yvo::query {

ast::table_info make_table_info(const kernel::ts_root & root)
{
    // The same reading of the schema as the tables' information, name-sorted.
    return make_table_info(client::make_table_info(root));
}

ast::table_info make_table_info(const kernel::table_info & table)
{
    ast::table_info info;
    info.shard_size = table.shard_size;
    info.ttl = table.ttl;
    info.flags = table.flags;
    info.columns.insert(table.columns.begin(), table.columns.end());
    return info;
}

} // namespace yvo::query

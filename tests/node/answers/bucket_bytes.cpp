#include "node/answers/bucket_bytes.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace yvo::test_node {
namespace {

using protocol::ts::column_kind;

column_kind kind_of_alternative(std::uint8_t alternative)
{
    switch (alternative) {
    case 0:
        return column_kind::buffer;
    case 1:
        return column_kind::double_;
    case 3:
        return column_kind::timespec;
    default:
        return column_kind::int64;
    }
}

// The stored column of the run's shard that holds the column's cells, or null.
const stored_column * stored_cells(const stored_shard & shard, const bucket_column & column)
{
    return column_cells{column.name}.column_in(shard, kind_of_alternative(column.alternative));
}

// The reply bytes of a run's byte values when the stored bytes hold them
// already as the reply writes them: rows stored side by side, every cell
// present, each value right after its own shortest length prefix (as a push
// stores them). Empty otherwise, and then written value by value.
std::optional<std::string_view> stored_wire_form(const stored_column * cells, const row_run & run)
{
    if (cells == nullptr || !run.consecutive) return std::nullopt;
    const auto first = run.first;
    if (std::memchr(cells->present.data() + first, 0, run.count) != nullptr) return std::nullopt;
    const auto * bytes = reinterpret_cast<const std::uint8_t *>(cells->bytes.data());
    const auto [offset, size] = cells->spans[first];
    const auto begin = offset - std::min<std::uint64_t>(offset, reply_writer::varint_size(size));
    auto end = begin;
    for (std::size_t r = first; r < first + run.count; ++r) {
        auto [at, length] = cells->spans[r];
        if (at != end + reply_writer::varint_size(length)) return std::nullopt;
        for (; end < at; length >>= 7)
            if (bytes[end++] != (length >= 0x80 ? (length & 0x7F) | 0x80 : length)) return std::nullopt;
        end = at + cells->spans[r].second;
    }
    return std::string_view{cells->bytes.data() + begin, static_cast<std::size_t>(end - begin)};
}

// The payload bytes of one column of the rows, after its count.
std::size_t values_size(const std::vector<row_run> & runs, std::size_t rows, const bucket_column & column)
{
    switch (column.alternative) {
    case 0: {
        std::size_t size = 0;
        for (const auto & run : runs) {
            const auto * cells = stored_cells(*run.shard, column);
            if (const auto block = stored_wire_form(cells, run)) {
                size += block->size();
                continue;
            }
            for (std::size_t i = 0; i < run.count; ++i) {
                const auto r = run.row(i);
                const std::size_t length = cells && cells->present[r] ? cells->spans[r].second : 0;
                size += reply_writer::varint_size(length) + length;
            }
        }
        return size;
    }
    case 3:
        return 16 * rows;
    default:
        return 8 * rows;
    }
}

// A cell the row lacks is the kind's null: no bytes, NaN, INT64_MIN or the
// null timestamp.
void write_values(reply_writer & out, const std::vector<row_run> & runs, const bucket_column & column)
{
    const auto alternative = column.alternative;
    for (const auto & run : runs) {
        const auto * cells = stored_cells(*run.shard, column);
        const auto has = [&](std::size_t r) { return cells != nullptr && cells->present[r] != 0; };
        if (alternative == 0) {
            if (const auto block = stored_wire_form(cells, run)) {
                out.bytes(*block);
                continue;
            }
            for (std::size_t i = 0; i < run.count; ++i) {
                const auto r = run.row(i);
                const auto bytes = has(r) ? cells->bytes_at(r) : std::string_view{};
                out.varint(bytes.size());
                out.bytes(bytes);
            }
            continue;
        }
        const std::size_t width = alternative == 3 ? 2 : 1;
        const auto first = run.first;
        if (cells != nullptr && run.consecutive &&
            std::memchr(cells->present.data() + first, 0, run.count) == nullptr) {
            out.bytes(
                {reinterpret_cast<const char *>(cells->words.data() + first * width), run.count * width * 8});
            continue;
        }
        const auto null = yvo::timespec::null();
        for (std::size_t i = 0; i < run.count; ++i) {
            const auto r = run.row(i);
            switch (alternative) {
            case 1:
                out.word(has(r) ? cells->words[r] : std::int64_t{0x7FF8000000000000});
                break;
            case 3:
                out.word(has(r) ? cells->words[2 * r] : null.tv_sec);
                out.word(has(r) ? cells->words[2 * r + 1] : null.tv_nsec);
                break;
            default:
                out.word(has(r) ? cells->words[r] : std::numeric_limits<std::int64_t>::min());
                break;
            }
        }
    }
}

} // namespace

std::uint8_t alternative_of(kernel::column_type type)
{
    switch (type) {
    case kernel::column_type::blob:
    case kernel::column_type::string:
        return 0;
    case kernel::column_type::double_:
        return 1;
    case kernel::column_type::timestamp:
        return 3;
    default:
        return 2;
    }
}

reply_bucket whole_shard_bucket(std::int64_t base, const stored_shard & shard)
{
    return {base, shard.size(), {row_run{&shard, nullptr, 0, shard.size(), true}}};
}

std::vector<row_run> runs_of(std::span<const picked_row> rows)
{
    std::vector<row_run> runs;
    for (std::size_t first = 0; first < rows.size();) {
        row_run run{rows[first].shard, rows.data() + first, rows[first].row, 1, true};
        while (first + run.count < rows.size() && rows[first + run.count].shard == run.shard) {
            run.consecutive = run.consecutive && rows[first + run.count].row == run.first + run.count;
            ++run.count;
        }
        runs.push_back(run);
        first += run.count;
    }
    return runs;
}

std::size_t buckets_size(std::span<const reply_bucket> buckets, std::span<const bucket_column> columns)
{
    std::size_t size = 0;
    for (const auto & bucket : buckets) {
        size += reply_writer::varint_size(static_cast<std::uint64_t>(bucket.base)) +
                reply_writer::varint_size(bucket.rows) + 8 * bucket.rows +
                reply_writer::varint_size(columns.size());
        for (const auto & column : columns)
            size += reply_writer::varint_size(static_cast<std::uint64_t>(column.index)) + 1 +
                    reply_writer::varint_size(bucket.rows) + values_size(bucket.runs, bucket.rows, column);
    }
    return size;
}

void write_buckets(reply_writer & out, std::span<const reply_bucket> buckets,
                   std::span<const bucket_column> columns)
{
    for (const auto & bucket : buckets) {
        out.varint(static_cast<std::uint64_t>(bucket.base));
        out.varint(bucket.rows);
        const auto base_ns = bucket.base * 1'000'000;
        for (const auto & run : bucket.runs)
            for (std::size_t i = 0; i < run.count; ++i)
                out.word(run.shard->times[run.row(i)] - base_ns);
        out.varint(columns.size());
        for (const auto & column : columns) {
            out.varint(static_cast<std::uint64_t>(column.index));
            out.byte(column.alternative);
            out.varint(bucket.rows);
            write_values(out, bucket.runs, column);
        }
    }
}

void write_bucket_reply(std::string & content, std::span<const std::uint64_t> head,
                        std::span<const reply_bucket> buckets, std::span<const bucket_column> columns)
{
    std::size_t size = reply_writer::varint_size(buckets.size()) + buckets_size(buckets, columns);
    for (const auto number : head)
        size += reply_writer::varint_size(number);
    content.resize_and_overwrite(size, [&](char * data, std::size_t room) {
        reply_writer out{data};
        for (const auto number : head)
            out.varint(number);
        out.varint(buckets.size());
        write_buckets(out, buckets, columns);
        return room;
    });
}

} // namespace yvo::test_node

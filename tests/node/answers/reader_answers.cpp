#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"

#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace yvo::test_node {
namespace {

using protocol::ts::column_kind;

// Writes the reply in place, into room sized exactly beforehand: LEB128
// numbers, and values as their little-endian words.
class reply_writer
{
  public:
    explicit reply_writer(char * at) : _at{at} {}

    static std::size_t varint_size(std::uint64_t value)
    {
        std::size_t size = 1;
        for (; value >= 0x80; value >>= 7) ++size;
        return size;
    }
    void varint(std::uint64_t value)
    {
        for (; value >= 0x80; value >>= 7) *_at++ = static_cast<char>((value & 0x7F) | 0x80);
        *_at++ = static_cast<char>(value);
    }
    void byte(std::uint8_t value) { *_at++ = static_cast<char>(value); }
    template <typename T> void word(const T & value)
    {
        std::memcpy(_at, &value, sizeof value);
        _at += sizeof value;
    }
    void bytes(std::string_view text)
    {
        if (!text.empty()) std::memcpy(_at, text.data(), text.size());
        _at += text.size();
    }
    const char * at() const { return _at; }

  private:
    char * _at;
};

struct answered_column
{
    std::int64_t index = 0;
    std::uint8_t type = 0;
    std::string_view name;
};

// The wire alternative of a requested column type: 0 byte values (blobs and
// strings), 1 doubles, 3 timespecs, 2 integers (int64 and symbol codes).
std::uint8_t alternative_of(std::uint8_t type)
{
    switch (type) {
    case 0: return 1;
    case 1:
    case 4: return 0;
    case 3: return 3;
    default: return 2;
    }
}

// Rows of one stored shard that follow one another in a bucket, so that a
// column is looked up once a run, not once a cell; `consecutive` when they
// are stored side by side too, from `first` on (their words are then copied
// as one block). `picked` is null for a whole shard, which was not picked.
struct row_run
{
    const stored_shard * shard = nullptr;
    const picked_row * picked = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    bool consecutive = true;

    std::size_t row(std::size_t i) const { return picked != nullptr ? picked[i].row : first + i; }
};

// One bucket of the reply: its shard start (ms), its row count and its runs.
struct reply_bucket
{
    std::int64_t base = 0;
    std::size_t rows = 0;
    std::vector<row_run> runs;
};

std::vector<row_run> runs_of(const std::vector<picked_row> & rows)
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

column_kind kind_of_alternative(std::uint8_t alternative)
{
    switch (alternative) {
    case 0: return column_kind::buffer;
    case 1: return column_kind::double_;
    case 3: return column_kind::timespec;
    default: return column_kind::int64;
    }
}

// The stored column of the run's shard that holds the column's cells, or null.
const stored_column * stored_cells(const stored_shard & shard, const answered_column & column)
{
    return column_cells{column.name}.column_in(shard, kind_of_alternative(alternative_of(column.type)));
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
std::size_t values_size(const std::vector<row_run> & runs, std::size_t rows, const answered_column & column)
{
    switch (alternative_of(column.type)) {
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
    case 3: return 16 * rows;
    default: return 8 * rows;
    }
}

// A cell the row lacks is the kind's null: no bytes, NaN, INT64_MIN or the
// null timestamp.
void write_values(reply_writer & out, const std::vector<row_run> & runs, const answered_column & column)
{
    const auto alternative = alternative_of(column.type);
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
            out.bytes({reinterpret_cast<const char *>(cells->words.data() + first * width), run.count * width * 8});
            continue;
        }
        const auto null = yvo::timespec::null();
        for (std::size_t i = 0; i < run.count; ++i) {
            const auto r = run.row(i);
            switch (alternative) {
            case 1: out.word(has(r) ? cells->words[r] : std::int64_t{0x7FF8000000000000}); break;
            case 3:
                out.word(has(r) ? cells->words[2 * r] : null.tv_sec);
                out.word(has(r) ? cells->words[2 * r + 1] : null.tv_nsec);
                break;
            default: out.word(has(r) ? cells->words[r] : std::numeric_limits<std::int64_t>::min()); break;
            }
        }
    }
}

// The bulk read: the rows this node stores of the table inside the ranges,
// one bucket per shard, every requested column by its kind (a column asked
// for twice once). A cell the row lacks is the column's null value. The
// node's plain choice: symbol columns carry the stored codes. The reply is
// written straight from the stored columns, sized first.
void serve_bulk_read(const chord::chord_carrier_request & request, answer_context & context,
                     chord::chord_carrier_reply & reply)
{
    protocol::ts::decoded_bulk_reader message;
    const slice payload{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    if (protocol::ts::decode_bulk_reader(payload, message) || message.shard_size <= 0) {
        reply.result.error = serialization::make_error_code(serialization::error::unexpected_byte);
        return;
    }
    const auto names = column_names(context.data.tables, message.table);
    if (!names) {
        reply.result.error = client::map_error(yvo_e_alias_not_found);
        return;
    }
    std::vector<answered_column> columns;
    for (const auto & column : message.columns) {
        const auto name = names->find(static_cast<std::uint64_t>(column.index));
        if (name == names->end()) continue;
        if (std::ranges::any_of(columns, [&](const auto & seen) { return seen.index == column.index; })) continue;
        columns.push_back({column.index, column.type, name->second});
    }
    // The reply is written before the store's lock is let go.
    context.data.pushes.at(context.node).read(message.table, [&](std::span<const stored_shard * const> stored) {
        // Whole stored shards need no picking; otherwise the rows are picked.
        std::map<std::int64_t, std::vector<picked_row>> picked;
        std::vector<reply_bucket> buckets;
        if (const auto whole = whole_shards(stored, message.ranges, message.shard_size)) {
            for (const auto & [base, shard] : *whole)
                buckets.push_back({base, shard->size(), {row_run{shard, nullptr, 0, shard->size(), true}}});
        } else {
            picked = rows_by_shard(stored, message.ranges, message.shard_size);
            for (const auto & [base, rows] : picked) buckets.push_back({base, rows.size(), runs_of(rows)});
        }
        std::size_t size = reply_writer::varint_size(buckets.size());
        for (const auto & bucket : buckets) {
            size += reply_writer::varint_size(static_cast<std::uint64_t>(bucket.base)) +
                    reply_writer::varint_size(bucket.rows) + 8 * bucket.rows + reply_writer::varint_size(columns.size());
            for (const auto & column : columns)
                size += reply_writer::varint_size(static_cast<std::uint64_t>(column.index)) + 1 +
                        reply_writer::varint_size(bucket.rows) + values_size(bucket.runs, bucket.rows, column);
        }
        // Every byte is written below: the room is not zeroed first.
        context.content.resize_and_overwrite(size, [&](char * data, std::size_t room) {
            reply_writer out{data};
            out.varint(buckets.size());
            for (const auto & bucket : buckets) {
                out.varint(static_cast<std::uint64_t>(bucket.base));
                out.varint(bucket.rows);
                const auto base_ns = bucket.base * 1'000'000;
                for (const auto & run : bucket.runs)
                    for (std::size_t i = 0; i < run.count; ++i) out.word(run.shard->times[run.row(i)] - base_ns);
                out.varint(columns.size());
                for (const auto & column : columns) {
                    out.varint(static_cast<std::uint64_t>(column.index));
                    out.byte(alternative_of(column.type));
                    out.varint(bucket.rows);
                    write_values(out, bucket.runs, column);
                }
            }
            return room;
        });
    });
    reply.result.content = boost::asio::buffer(context.content);
}

} // namespace

void add_reader_answers(answer_table & table)
{
    table.add(protocol::ts::bulk_reader::number, serve_bulk_read);
}

} // namespace yvo::test_node

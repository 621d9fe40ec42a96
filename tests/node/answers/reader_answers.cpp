#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"

#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

namespace yvo::test_node {
namespace {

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

// The payload bytes of one column of the rows, after its count.
std::size_t values_size(const std::vector<picked_row> & rows, const answered_column & column)
{
    switch (alternative_of(column.type)) {
    case 0: {
        column_cells cells{column.name};
        std::size_t size = 0;
        for (const auto & row : rows) {
            const auto * bytes = cells.bytes_at(row);
            const std::size_t length = bytes ? bytes->size() : 0;
            size += reply_writer::varint_size(length) + length;
        }
        return size;
    }
    case 3: return 16 * rows.size();
    default: return 8 * rows.size();
    }
}

void write_values(reply_writer & out, const std::vector<picked_row> & rows, const answered_column & column)
{
    column_cells cells{column.name};
    switch (alternative_of(column.type)) {
    case 0:
        for (const auto & row : rows) {
            const auto * bytes = cells.bytes_at(row);
            out.varint(bytes ? bytes->size() : 0);
            if (bytes) out.bytes(*bytes);
        }
        return;
    case 1:
        for (const auto & row : rows) out.word(cells.double_at(row));
        return;
    case 3:
        for (const auto & row : rows) {
            const auto time = cells.timestamp_at(row);
            out.word(time.tv_sec);
            out.word(time.tv_nsec);
        }
        return;
    default:
        for (const auto & row : rows) out.word(cells.integer_at(row));
        return;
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
        const auto buckets = rows_by_shard(stored, message.ranges, message.shard_size);
        std::size_t size = reply_writer::varint_size(buckets.size());
        for (const auto & [base, rows] : buckets) {
            size += reply_writer::varint_size(static_cast<std::uint64_t>(base)) +
                    reply_writer::varint_size(rows.size()) + 8 * rows.size() +
                    reply_writer::varint_size(columns.size());
            for (const auto & column : columns)
                size += reply_writer::varint_size(static_cast<std::uint64_t>(column.index)) + 1 +
                        reply_writer::varint_size(rows.size()) + values_size(rows, column);
        }
        // Every byte is written below: the room is not zeroed first.
        context.content.resize_and_overwrite(size, [&](char * data, std::size_t room) {
            reply_writer out{data};
            out.varint(buckets.size());
            for (const auto & [base, rows] : buckets) {
                out.varint(static_cast<std::uint64_t>(base));
                out.varint(rows.size());
                for (const auto & row : rows) out.word(row.time_ns - base * 1'000'000);
                out.varint(columns.size());
                for (const auto & column : columns) {
                    out.varint(static_cast<std::uint64_t>(column.index));
                    out.byte(alternative_of(column.type));
                    out.varint(rows.size());
                    write_values(out, rows, column);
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

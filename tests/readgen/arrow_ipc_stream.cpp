#include "readgen/arrow_ipc_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace yvo::readgen {

namespace {

// A flatbuffer written front to back: a table's offset fields are slots
// that point at objects written after it (offsets are unsigned), the vtable
// just before the table.
class flat_writer
{
  public:
    struct field
    {
        int id = 0;
        int size = 0; // 1, 2, 4 or 8; 0 for an offset to an object
        std::uint64_t value = 0;
    };

    flat_writer() { put(0u, 4); } // the root's offset

    std::vector<std::uint8_t> bytes;

    struct written
    {
        // Where the table begins (what an offset to it points at).
        std::size_t start = 0;
        // The slots of its offset fields, in the order given.
        std::vector<std::size_t> slots;
    };

    written table(const std::vector<field> & fields)
    {
        int most = -1;
        for (const auto & f : fields)
            most = std::max(most, f.id);
        const std::size_t entries = static_cast<std::size_t>(most + 1);
        align(2);
        const std::size_t vtable = bytes.size();
        // The table's start: 4-aligned after the vtable.
        std::size_t start = vtable + 4 + 2 * entries;
        start += (4 - start % 4) % 4;
        // Lay the fields out by falling size, each aligned where it lands.
        std::vector<const field *> order;
        for (const auto & f : fields)
            order.push_back(&f);
        std::stable_sort(order.begin(), order.end(),
                         [](const field * a, const field * b) { return width(*a) > width(*b); });
        std::vector<std::size_t> at(fields.size());
        std::size_t end = start + 4;
        for (const field * f : order) {
            const std::size_t w = width(*f);
            end += (w - end % w) % w;
            at[static_cast<std::size_t>(f - fields.data())] = end;
            end += w;
        }
        // The vtable, then the table.
        put(static_cast<std::uint16_t>(4 + 2 * entries), 2);
        put(static_cast<std::uint16_t>(end - start), 2);
        for (std::size_t id = 0; id < entries; ++id) {
            std::uint16_t offset = 0;
            for (std::size_t k = 0; k < fields.size(); ++k)
                if (static_cast<std::size_t>(fields[k].id) == id)
                    offset = static_cast<std::uint16_t>(at[k] - start);
            put(offset, 2);
        }
        while (bytes.size() < start)
            bytes.push_back(0);
        put(static_cast<std::uint32_t>(start - vtable), 4);
        bytes.resize(end, 0);
        written out{start, {}};
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (fields[k].size == 0)
                out.slots.push_back(at[k]);
            else
                std::memcpy(bytes.data() + at[k], &fields[k].value, static_cast<std::size_t>(fields[k].size));
        }
        return out;
    }

    // Points a slot at an object written after it.
    void point(std::size_t slot, std::size_t target)
    {
        const auto offset = static_cast<std::uint32_t>(target - slot);
        std::memcpy(bytes.data() + slot, &offset, 4);
    }

    std::size_t string(std::string_view text)
    {
        align(4);
        const std::size_t at = bytes.size();
        put(static_cast<std::uint32_t>(text.size()), 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }

    // A vector of `count` offsets; their slots come back in `slots`.
    std::size_t offsets(std::size_t count, std::vector<std::size_t> & slots)
    {
        align(4);
        const std::size_t at = bytes.size();
        put(static_cast<std::uint32_t>(count), 4);
        for (std::size_t k = 0; k < count; ++k) {
            slots.push_back(bytes.size());
            put(0u, 4);
        }
        return at;
    }

    // A vector of structs of two longs, 8-aligned.
    std::size_t long_pairs(const std::vector<std::pair<std::int64_t, std::int64_t>> & pairs)
    {
        while (bytes.size() % 8 != 4)
            bytes.push_back(0);
        const std::size_t at = bytes.size();
        put(static_cast<std::uint32_t>(pairs.size()), 4);
        for (const auto & [a, b] : pairs) {
            put(static_cast<std::uint64_t>(a), 8);
            put(static_cast<std::uint64_t>(b), 8);
        }
        return at;
    }

    void align(std::size_t to)
    {
        while (bytes.size() % to != 0)
            bytes.push_back(0);
    }

  private:
    static std::size_t width(const field & f) { return f.size == 0 ? 4 : static_cast<std::size_t>(f.size); }

    template <typename T> void put(T value, std::size_t size)
    {
        const auto v = static_cast<std::uint64_t>(value);
        const auto * p = reinterpret_cast<const std::uint8_t *>(&v);
        bytes.insert(bytes.end(), p, p + size);
    }
};

constexpr std::uint64_t metadata_v5 = 4;
constexpr std::uint64_t header_schema = 1;
constexpr std::uint64_t header_record_batch = 3;

// The Type union's member and its table's fields, by C format.
struct arrow_type
{
    std::uint64_t union_type = 0;
    std::vector<flat_writer::field> fields;
};

bool type_of(std::string_view format, arrow_type & type)
{
    if (format == "n")
        type = {1, {}};
    else if (format == "l")
        type = {2, {{0, 4, 64}, {1, 1, 1}}};
    else if (format == "g")
        type = {3, {{0, 2, 2}}};
    else if (format == "z")
        type = {4, {}};
    else if (format == "u")
        type = {5, {}};
    else if (format == "tsn:")
        type = {10, {{0, 2, 3}}};
    else
        return false;
    return true;
}

// The message framed: continuation marker, metadata size, the flatbuffer
// padded to 8 bytes.
void frame(std::vector<std::uint8_t> & out, std::vector<std::uint8_t> metadata)
{
    while (metadata.size() % 8 != 0)
        metadata.push_back(0);
    const std::uint32_t marker = 0xFFFFFFFFu;
    const auto size = static_cast<std::uint32_t>(metadata.size());
    out.insert(out.end(), reinterpret_cast<const std::uint8_t *>(&marker),
               reinterpret_cast<const std::uint8_t *>(&marker) + 4);
    out.insert(out.end(), reinterpret_cast<const std::uint8_t *>(&size),
               reinterpret_cast<const std::uint8_t *>(&size) + 4);
    out.insert(out.end(), metadata.begin(), metadata.end());
}

// Writes a table of `type`'s fields and points `slot` at it.
void write_type(flat_writer & w, std::size_t slot, const arrow_type & type)
{
    w.point(slot, w.table(type.fields).start);
}

std::vector<std::uint8_t> schema_message(const std::vector<arrow_column_view> & columns,
                                         const std::vector<arrow_type> & types)
{
    flat_writer w;
    const auto message = w.table({{0, 2, metadata_v5}, {1, 1, header_schema}, {2, 0, 0}, {3, 8, 0}});
    w.point(0, message.start);
    // Schema: endianness little (0), fields.
    const auto schema = w.table({{0, 2, 0}, {1, 0, 0}});
    w.point(message.slots[0], schema.start);
    std::vector<std::size_t> field_slots;
    w.point(schema.slots[0], w.offsets(columns.size(), field_slots));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Field: name, nullable, the type's union member and table, no
        // children.
        const auto field = w.table({{0, 0, 0}, {1, 1, 1}, {2, 1, types[c].union_type}, {3, 0, 0}, {5, 0, 0}});
        w.point(field_slots[c], field.start);
        const char * name = columns[c].schema->name;
        w.point(field.slots[0], w.string(name == nullptr ? "" : name));
        write_type(w, field.slots[1], types[c]);
        std::vector<std::size_t> none;
        w.point(field.slots[2], w.offsets(0, none));
    }
    return w.bytes;
}

struct column_body
{
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    // Each buffer's bytes, from slot 0.
    std::vector<std::vector<std::uint8_t>> buffers;
};

bool bit_at(const void * bitmap, std::size_t index) noexcept
{
    return (static_cast<const std::uint8_t *>(bitmap)[index / 8] >> (index % 8)) & 1;
}

std::vector<std::uint8_t> bytes_at(const void * from, std::size_t offset, std::size_t count)
{
    const auto * begin = static_cast<const std::uint8_t *>(from) + offset;
    return {begin, begin + count};
}

column_body body_of(const ArrowSchema & schema, const ArrowArray & array)
{
    const std::string_view format = schema.format;
    const auto length = static_cast<std::size_t>(array.length);
    const auto offset = static_cast<std::size_t>(array.offset);
    column_body body{array.length, array.null_count, {}};
    if (format == "n") {
        body.null_count = array.length;
        return body;
    }
    // The validity bits moved to slot 0; none when no slot is null.
    std::vector<std::uint8_t> validity;
    if (array.null_count != 0 && array.buffers[0] != nullptr) {
        validity.assign((length + 7) / 8, 0);
        for (std::size_t r = 0; r < length; ++r)
            if (bit_at(array.buffers[0], offset + r))
                validity[r / 8] |= static_cast<std::uint8_t>(1u << (r % 8));
    }
    body.buffers.push_back(std::move(validity));
    if (format == "u" || format == "z") {
        const auto * offsets = static_cast<const std::int32_t *>(array.buffers[1]) + offset;
        std::vector<std::int32_t> rebased(length + 1);
        for (std::size_t r = 0; r <= length; ++r)
            rebased[r] = offsets[r] - offsets[0];
        body.buffers.push_back(bytes_at(rebased.data(), 0, rebased.size() * 4));
        body.buffers.push_back(bytes_at(array.buffers[2], static_cast<std::size_t>(offsets[0]),
                                        static_cast<std::size_t>(offsets[length] - offsets[0])));
    } else {
        body.buffers.push_back(bytes_at(array.buffers[1], offset * 8, length * 8));
    }
    return body;
}

std::vector<std::uint8_t> record_batch_message(std::int64_t rows, const std::vector<column_body> & bodies,
                                               std::vector<std::uint8_t> & body)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> nodes;
    std::vector<std::pair<std::int64_t, std::int64_t>> buffers;
    for (const auto & column : bodies) {
        nodes.emplace_back(column.length, column.null_count);
        for (const auto & buffer : column.buffers) {
            buffers.emplace_back(static_cast<std::int64_t>(body.size()),
                                 static_cast<std::int64_t>(buffer.size()));
            body.insert(body.end(), buffer.begin(), buffer.end());
            while (body.size() % 8 != 0)
                body.push_back(0);
        }
    }
    flat_writer w;
    const auto message = w.table({{0, 2, metadata_v5},
                                  {1, 1, header_record_batch},
                                  {2, 0, 0},
                                  {3, 8, static_cast<std::uint64_t>(body.size())}});
    w.point(0, message.start);
    const auto batch = w.table({{0, 8, static_cast<std::uint64_t>(rows)}, {1, 0, 0}, {2, 0, 0}});
    w.point(message.slots[0], batch.start);
    w.point(batch.slots[0], w.long_pairs(nodes));
    w.point(batch.slots[1], w.long_pairs(buffers));
    return w.bytes;
}

} // namespace

bool arrow_ipc_stream::add(const std::vector<arrow_column_view> & columns)
{
    if (!failure.empty()) return false;
    std::vector<arrow_type> types(columns.size());
    std::vector<column_body> bodies;
    const std::int64_t rows = columns.empty() ? 0 : columns.front().array->length;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const ArrowSchema & schema = *columns[c].schema;
        if (!type_of(schema.format, types[c])) {
            failure =
                fmt::format("no IPC form for Arrow format '{}' of column '{}'", schema.format, schema.name);
            return false;
        }
        if (columns[c].array->length != rows) {
            failure = fmt::format("column '{}' holds {} slots, the first {}", schema.name,
                                  columns[c].array->length, rows);
            return false;
        }
        bodies.push_back(body_of(schema, *columns[c].array));
    }
    if (bytes.empty()) frame(bytes, schema_message(columns, types));
    std::vector<std::uint8_t> body;
    frame(bytes, record_batch_message(rows, bodies, body));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return true;
}

std::vector<std::uint8_t> arrow_ipc_stream::finish() const
{
    std::vector<std::uint8_t> out = bytes;
    const std::uint32_t end[2] = {0xFFFFFFFFu, 0};
    out.insert(out.end(), reinterpret_cast<const std::uint8_t *>(end),
               reinterpret_cast<const std::uint8_t *>(end) + 8);
    return out;
}

} // namespace yvo::readgen

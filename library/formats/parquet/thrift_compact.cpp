#include "formats/parquet/thrift_compact.hpp"

#include "formats/parquet/format_error.hpp"

#include <bit>
#include <cstring>

namespace yvo::formats::parquet::thrift {

namespace {

// Deeper nesting than any Parquet structure needs is a damaged or hostile
// footer, not a file.
constexpr std::size_t max_struct_depth = 32;

std::int64_t thrift_unzigzag(std::uint64_t value) noexcept
{
    return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

} // namespace

void compact_reader::need(std::size_t bytes) const
{
    if (static_cast<std::size_t>(end_ - next_) < bytes)
        fail("Thrift structure runs past the end of its bytes");
}

std::uint8_t compact_reader::read_byte()
{
    need(1);
    return *next_++;
}

std::uint64_t compact_reader::read_varint()
{
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 70; shift += 7) {
        const std::uint8_t byte = read_byte();
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    fail("Thrift varint longer than 10 bytes");
}

void compact_reader::begin_struct()
{
    if (last_ids_.size() >= max_struct_depth) fail("Thrift structures nested too deeply");
    last_ids_.push_back(last_id_);
    last_id_ = 0;
}

field_header compact_reader::next_field()
{
    const std::uint8_t byte = read_byte();
    field_header header;
    header.type = byte & 0x0F;
    if (header.type == stop) {
        if (byte != 0) fail("Thrift stop byte with a field delta");
        last_id_ = last_ids_.back();
        last_ids_.pop_back();
        return header;
    }
    if (header.type > uuid) fail("Thrift field of unknown type " + std::to_string(header.type));
    const unsigned delta = byte >> 4;
    if (delta != 0) {
        header.id = static_cast<std::int16_t>(last_id_ + static_cast<std::int16_t>(delta));
    } else {
        const std::int64_t id = thrift_unzigzag(read_varint());
        if (id < INT16_MIN || id > INT16_MAX) fail("Thrift field id out of range");
        header.id = static_cast<std::int16_t>(id);
    }
    last_id_ = header.id;
    return header;
}

bool compact_reader::read_bool(const field_header & header) const
{
    if (header.type != bool_true && header.type != bool_false) fail("Thrift field is not a bool");
    return header.type == bool_true;
}

std::int32_t compact_reader::read_i32()
{
    const std::int64_t value = thrift_unzigzag(read_varint());
    if (value < INT32_MIN || value > INT32_MAX) fail("Thrift i32 out of range");
    return static_cast<std::int32_t>(value);
}

std::int64_t compact_reader::read_i64()
{
    return thrift_unzigzag(read_varint());
}

std::int8_t compact_reader::read_i8()
{
    return static_cast<std::int8_t>(read_byte());
}

std::string_view compact_reader::read_binary()
{
    const std::uint64_t length = read_varint();
    need(length);
    const std::string_view text{reinterpret_cast<const char *>(next_), static_cast<std::size_t>(length)};
    next_ += length;
    return text;
}

list_header compact_reader::read_list_header()
{
    const std::uint8_t byte = read_byte();
    list_header header;
    header.element_type = byte & 0x0F;
    std::uint64_t size = byte >> 4;
    if (size == 15) size = read_varint();
    // Every element takes at least one byte, bools and empty structs alike.
    need(size);
    header.size = static_cast<std::uint32_t>(size);
    return header;
}

bool compact_reader::read_bool_element()
{
    const std::uint8_t byte = read_byte();
    if (byte > 2) fail("Thrift bool element out of range");
    return byte == 1;
}

void compact_reader::skip(std::uint8_t type, bool element)
{
    switch (type) {
    case bool_true:
    case bool_false:
        if (element) read_byte();
        return;
    case i8:
        read_byte();
        return;
    case i16:
    case i32:
    case i64:
        read_varint();
        return;
    case double_:
        need(8);
        next_ += 8;
        return;
    case binary:
        read_binary();
        return;
    case uuid:
        need(16);
        next_ += 16;
        return;
    case list:
    case set: {
        const list_header header = read_list_header();
        if (header.size != 0 && header.element_type == stop) fail("Thrift list of unknown element type");
        if (last_ids_.size() >= max_struct_depth) fail("Thrift structures nested too deeply");
        last_ids_.push_back(last_id_);
        for (std::uint32_t i = 0; i < header.size; ++i)
            skip(header.element_type, true);
        last_id_ = last_ids_.back();
        last_ids_.pop_back();
        return;
    }
    case map: {
        const std::uint64_t size = read_varint();
        if (size == 0) return;
        const std::uint8_t types = read_byte();
        need(size);
        if (last_ids_.size() >= max_struct_depth) fail("Thrift structures nested too deeply");
        last_ids_.push_back(last_id_);
        for (std::uint64_t i = 0; i < size; ++i) {
            skip(types >> 4, true);
            skip(types & 0x0F, true);
        }
        last_id_ = last_ids_.back();
        last_ids_.pop_back();
        return;
    }
    case struct_: {
        begin_struct();
        for (field_header f = next_field(); f.type != stop; f = next_field())
            skip(f.type);
        return;
    }
    default:
        fail("Thrift value of unknown type " + std::to_string(type));
    }
}

void compact_writer::varint(std::uint64_t value)
{
    while (value >= 0x80) {
        out_.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(value));
}

void compact_writer::field_header(std::int16_t id, std::uint8_t type)
{
    const int delta = id - last_id_;
    if (delta > 0 && delta <= 15) {
        out_.push_back(static_cast<std::uint8_t>(delta << 4 | type));
    } else {
        out_.push_back(type);
        zigzag(id);
    }
    last_id_ = id;
}

void compact_writer::i32_field(std::int16_t id, std::int32_t value)
{
    field_header(id, i32);
    zigzag(value);
}

void compact_writer::i64_field(std::int16_t id, std::int64_t value)
{
    field_header(id, i64);
    zigzag(value);
}

void compact_writer::i8_field(std::int16_t id, std::int8_t value)
{
    field_header(id, i8);
    out_.push_back(static_cast<std::uint8_t>(value));
}

void compact_writer::bool_field(std::int16_t id, bool value)
{
    field_header(id, value ? bool_true : bool_false);
}

void compact_writer::binary_field(std::int16_t id, std::string_view value)
{
    field_header(id, binary);
    binary_element(value);
}

void compact_writer::binary_element(std::string_view value)
{
    varint(value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void compact_writer::i32_element(std::int32_t value)
{
    zigzag(value);
}

void compact_writer::begin_struct_field(std::int16_t id)
{
    field_header(id, struct_);
    begin_struct_element();
}

void compact_writer::begin_struct_element()
{
    last_ids_.push_back(last_id_);
    last_id_ = 0;
}

void compact_writer::end_struct()
{
    out_.push_back(stop);
    if (!last_ids_.empty()) {
        last_id_ = last_ids_.back();
        last_ids_.pop_back();
    }
}

void compact_writer::list_field(std::int16_t id, std::uint8_t element_type, std::uint32_t size)
{
    field_header(id, list);
    if (size < 15) {
        out_.push_back(static_cast<std::uint8_t>(size << 4 | element_type));
    } else {
        out_.push_back(static_cast<std::uint8_t>(0xF0 | element_type));
        varint(size);
    }
}

} // namespace yvo::formats::parquet::thrift

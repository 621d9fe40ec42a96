#pragma once

// The Thrift compact protocol, both ways, for the structures of a Parquet
// footer and page headers. The reader works on untrusted bytes: every length
// and count is checked against the bytes left, nesting is capped, and any
// fault throws format_error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::formats::parquet::thrift {

// Type ids of the compact protocol.
enum type_id : std::uint8_t
{
    stop = 0,
    bool_true = 1,
    bool_false = 2,
    i8 = 3,
    i16 = 4,
    i32 = 5,
    i64 = 6,
    double_ = 7,
    binary = 8,
    list = 9,
    set = 10,
    map = 11,
    struct_ = 12,
    uuid = 13,
};

struct field_header
{
    std::int16_t id = 0;
    std::uint8_t type = stop;
};

struct list_header
{
    std::uint8_t element_type = 0;
    std::uint32_t size = 0;
};

class compact_reader
{
  public:
    explicit compact_reader(std::span<const std::uint8_t> bytes) noexcept
        : next_{bytes.data()}, end_{bytes.data() + bytes.size()}, begin_{bytes.data()}
    {
    }

    // Bytes consumed so far.
    std::size_t position() const noexcept { return static_cast<std::size_t>(next_ - begin_); }

    // Enters a struct: its field ids count from 0 again. Depth is capped.
    void begin_struct();
    // The next field of the current struct, or a header of type `stop` at
    // its end (which leaves the struct).
    field_header next_field();

    // Values of a field whose header was read.
    bool read_bool(const field_header & header) const;
    std::int32_t read_i32();
    std::int64_t read_i64();
    std::int8_t read_i8();
    std::string_view read_binary();
    std::string read_string() { return std::string{read_binary()}; }
    list_header read_list_header();
    // A list element of type bool (one byte).
    bool read_bool_element();

    // Skips a value of type `type` (a field's, or a list element's when
    // `element` is set, bools then taking one byte).
    void skip(std::uint8_t type, bool element = false);

  private:
    std::uint64_t read_varint();
    std::uint8_t read_byte();
    void need(std::size_t bytes) const;

    const std::uint8_t * next_;
    const std::uint8_t * end_;
    const std::uint8_t * begin_;
    std::vector<std::int16_t> last_ids_;
    std::int16_t last_id_ = 0;
};

class compact_writer
{
  public:
    std::vector<std::uint8_t> & bytes() noexcept { return out_; }

    void i32_field(std::int16_t id, std::int32_t value);
    void i64_field(std::int16_t id, std::int64_t value);
    void i8_field(std::int16_t id, std::int8_t value);
    void bool_field(std::int16_t id, bool value);
    void binary_field(std::int16_t id, std::string_view value);
    // A struct-valued field: its fields follow, then end_struct().
    void begin_struct_field(std::int16_t id);
    // A list-valued field; its elements follow without field headers.
    void list_field(std::int16_t id, std::uint8_t element_type, std::uint32_t size);
    // A struct element of a list; end it with end_struct().
    void begin_struct_element();
    void end_struct();

    void i32_element(std::int32_t value);
    void binary_element(std::string_view value);

  private:
    void field_header(std::int16_t id, std::uint8_t type);
    void varint(std::uint64_t value);
    void zigzag(std::int64_t value)
    {
        varint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }

    std::vector<std::uint8_t> out_;
    std::vector<std::int16_t> last_ids_;
    std::int16_t last_id_ = 0;
};

} // namespace yvo::formats::parquet::thrift

#include "formats/parquet/arrow_schema.hpp"

#include <array>
#include <cstring>
#include <span>

namespace yvo::formats::parquet {

namespace {

// Any fault of the schema's bytes: the schema then counts as absent.
struct damaged_arrow_schema
{
};

[[noreturn]] void damaged()
{
    throw damaged_arrow_schema{};
}

std::vector<std::uint8_t> decode_base64(std::string_view text)
{
    static constexpr std::array<std::int8_t, 256> digits = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1) damaged();
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::int8_t digit = digits[static_cast<unsigned char>(c)];
        if (digit < 0) damaged();
        bits = bits << 6 | static_cast<std::uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

// One flatbuffer: little-endian scalars, tables reached through offsets,
// each one checked to lie inside the bytes.
class flatbuffer
{
  public:
    explicit flatbuffer(std::span<const std::uint8_t> bytes) : bytes_{bytes} {}

    template <typename T> T scalar(std::size_t at) const
    {
        if (at > bytes_.size() || sizeof(T) > bytes_.size() - at) damaged();
        T value;
        std::memcpy(&value, bytes_.data() + at, sizeof(T));
        return value;
    }

    // The object an unsigned offset at `at` points to.
    std::size_t follow(std::size_t at) const
    {
        const std::size_t target = at + scalar<std::uint32_t>(at);
        if (target >= bytes_.size()) damaged();
        return target;
    }

    std::string_view string_at(std::size_t at) const
    {
        const auto length = scalar<std::uint32_t>(at);
        if (length > bytes_.size() - at - 4) damaged();
        return {reinterpret_cast<const char *>(bytes_.data()) + at + 4, length};
    }

    std::size_t size() const noexcept { return bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
};

// A table of a flatbuffer: its fields through its vtable; an absent field
// reads as its default.
class flat_table
{
  public:
    flat_table(const flatbuffer & buffer, std::size_t at) : buffer_{buffer}, at_{at}
    {
        const std::int64_t vtable = static_cast<std::int64_t>(at) - buffer.scalar<std::int32_t>(at);
        if (vtable < 0 || static_cast<std::uint64_t>(vtable) >= buffer.size()) damaged();
        vtable_ = static_cast<std::size_t>(vtable);
        vtable_size_ = buffer.scalar<std::uint16_t>(vtable_);
        table_size_ = buffer.scalar<std::uint16_t>(vtable_ + 2);
        if (vtable_size_ < 4 || vtable_size_ % 2 != 0 || vtable_size_ > buffer.size() - vtable_ ||
            table_size_ < 4 || table_size_ > buffer.size() - at)
            damaged();
    }

    template <typename T> T scalar(std::size_t field, T fallback) const
    {
        const std::size_t at = field_at(field, sizeof(T));
        return at == 0 ? fallback : buffer_.scalar<T>(at);
    }

    std::optional<flat_table> table(std::size_t field) const
    {
        const std::size_t at = field_at(field, 4);
        if (at == 0) return std::nullopt;
        return flat_table{buffer_, buffer_.follow(at)};
    }

    std::optional<std::string_view> string(std::size_t field) const
    {
        const std::size_t at = field_at(field, 4);
        if (at == 0) return std::nullopt;
        return buffer_.string_at(buffer_.follow(at));
    }

    // A vector of tables: its length and the place of its first offset.
    std::vector<flat_table> tables(std::size_t field) const
    {
        std::vector<flat_table> out;
        const std::size_t at = field_at(field, 4);
        if (at == 0) return out;
        const std::size_t vector = buffer_.follow(at);
        const auto count = buffer_.scalar<std::uint32_t>(vector);
        if (count > (buffer_.size() - vector - 4) / 4) damaged();
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            out.emplace_back(buffer_, buffer_.follow(vector + 4 + 4 * i));
        return out;
    }

  private:
    // Where field `field` of `width` bytes lies, or 0 when it is absent.
    std::size_t field_at(std::size_t field, std::size_t width) const
    {
        const std::size_t entry = 4 + 2 * field;
        if (entry + 2 > vtable_size_) return 0;
        const auto offset = buffer_.scalar<std::uint16_t>(vtable_ + entry);
        if (offset == 0) return 0;
        if (offset < 4 || width > table_size_ || offset > table_size_ - width) damaged();
        return at_ + offset;
    }

    const flatbuffer & buffer_;
    std::size_t at_;
    std::size_t vtable_ = 0;
    std::uint16_t vtable_size_ = 0;
    std::uint16_t table_size_ = 0;
};

// Message: 1 header_type (Schema is 1), 2 header. Schema: 1 fields.
// Field: 0 name, 2 type_type, 3 type, 4 dictionary. Type members: Date 8
// (0 unit, MILLISECOND by default), Timestamp 10 (0 unit, SECOND by
// default; 1 timezone).
constexpr std::uint8_t schema_header = 1;
constexpr std::uint8_t date_type = 8;
constexpr std::uint8_t timestamp_type = 10;

arrow_field read_field(const flat_table & field)
{
    arrow_field out;
    out.name = std::string{field.string(0).value_or("")};
    const auto type_id = field.scalar<std::uint8_t>(2, 0);
    const std::optional<flat_table> type = field.table(3);
    // A dictionary's values are not the column's stored values.
    if (!type || field.table(4)) return out;
    if (type_id == timestamp_type) {
        out.type = arrow_field::kind::timestamp;
        out.unit = type->scalar<std::int16_t>(0, 0);
        const std::optional<std::string_view> zone = type->string(1);
        out.zoned = zone && !zone->empty();
        if (out.unit < 0 || out.unit > 3) out.type = arrow_field::kind::other;
    } else if (type_id == date_type) {
        out.type = arrow_field::kind::date;
        out.unit = type->scalar<std::int16_t>(0, 1);
        if (out.unit < 0 || out.unit > 1) out.type = arrow_field::kind::other;
    }
    return out;
}

std::vector<arrow_field> read_schema_message(std::span<const std::uint8_t> bytes)
{
    // An encapsulated message: the continuation marker (absent in older
    // files), the metadata's length, then the Message flatbuffer.
    std::size_t at = 0;
    const flatbuffer frame{bytes};
    if (frame.scalar<std::uint32_t>(0) == 0xFFFFFFFFu) at = 4;
    const auto length = frame.scalar<std::uint32_t>(at);
    at += 4;
    if (length > bytes.size() - at) damaged();
    const flatbuffer buffer{bytes.subspan(at, length)};
    const flat_table message{buffer, buffer.follow(0)};
    if (message.scalar<std::uint8_t>(1, 0) != schema_header) damaged();
    const std::optional<flat_table> schema = message.table(2);
    if (!schema) damaged();
    std::vector<arrow_field> fields;
    for (const flat_table & field : schema->tables(1))
        fields.push_back(read_field(field));
    return fields;
}

} // namespace

std::optional<std::vector<arrow_field>> read_arrow_schema(std::string_view base64)
{
    try {
        return read_schema_message(decode_base64(base64));
    } catch (const damaged_arrow_schema &) {
        return std::nullopt;
    }
}

void apply_arrow_schema(std::vector<leaf_column> & leaves, const file_metadata & metadata)
{
    const key_value * found = nullptr;
    for (const key_value & kv : metadata.key_value_metadata)
        if (kv.key == arrow_schema_key && kv.value) found = &kv;
    if (found == nullptr) return;
    const std::optional<std::vector<arrow_field>> fields = read_arrow_schema(*found->value);
    if (!fields || fields->size() != leaves.size()) return;
    for (std::size_t i = 0; i < leaves.size(); ++i)
        if ((*fields)[i].name != leaves[i].name) return;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        leaf_column & leaf = leaves[i];
        const schema_element & element = metadata.schema[i + 1];
        const arrow_field & field = (*fields)[i];
        // A Parquet annotation says what the values are; the Arrow schema
        // only names the unit that Parquet cannot say.
        if (leaf.physical != int64 || element.logical.kind != logical_type::none || element.converted_type)
            continue;
        if (field.type == arrow_field::kind::timestamp) {
            static constexpr char units[] = {'s', 'm', 'u', 'n'};
            leaf.format = std::string{"ts"} + units[field.unit] + ":" + (field.zoned ? "UTC" : "");
        } else if (field.type == arrow_field::kind::date && field.unit == 1) {
            leaf.format = "tdm";
        }
    }
}

} // namespace yvo::formats::parquet

#include "formats/parquet/metadata.hpp"

#include "formats/parquet/format_error.hpp"
#include "formats/parquet/thrift_compact.hpp"

namespace yvo::formats::parquet {

namespace {

using thrift::compact_reader;
using thrift::compact_writer;
using thrift::field_header;

// Reads a struct field by field; `on_field` returns false for a field it
// does not know, which is then skipped.
template <typename OnField> void read_struct(compact_reader & in, OnField && on_field)
{
    in.begin_struct();
    for (field_header f = in.next_field(); f.type != thrift::stop; f = in.next_field())
        if (!on_field(f)) in.skip(f.type);
}

// The value of a field whose type must be `type`; a mismatch is a damaged
// footer.
void expect_type(const field_header & f, std::uint8_t type)
{
    if (f.type != type) fail("Parquet metadata field " + std::to_string(f.id) + " has the wrong type");
}

std::int32_t read_i32_field(compact_reader & in, const field_header & f)
{
    expect_type(f, thrift::i32);
    return in.read_i32();
}

std::int64_t read_i64_field(compact_reader & in, const field_header & f)
{
    expect_type(f, thrift::i64);
    return in.read_i64();
}

template <typename Element>
void read_list(compact_reader & in, const field_header & f, std::uint8_t element_type, Element && element)
{
    expect_type(f, thrift::list);
    const auto header = in.read_list_header();
    if (header.size != 0 && header.element_type != element_type)
        fail("Parquet metadata list has the wrong element type");
    for (std::uint32_t i = 0; i < header.size; ++i)
        element();
}

// Every member of the unions read here (a time's unit) is an empty struct:
// a member of another type is a damaged footer, never a unit to read the
// column's values by.
std::int16_t read_union_member(compact_reader & in)
{
    std::int16_t member = 0;
    read_struct(in, [&](const field_header & f) {
        expect_type(f, thrift::struct_);
        member = f.id;
        return false;
    });
    return member;
}

logical_type read_logical_type(compact_reader & in)
{
    logical_type logical;
    read_struct(in, [&](const field_header & f) {
        expect_type(f, thrift::struct_);
        logical.kind = f.id;
        switch (f.id) {
        case logical_type::decimal:
            read_struct(in, [&](const field_header & g) {
                if (g.id == 1)
                    logical.scale = read_i32_field(in, g);
                else if (g.id == 2)
                    logical.precision = read_i32_field(in, g);
                else
                    return false;
                return true;
            });
            return true;
        case logical_type::time:
        case logical_type::timestamp:
            read_struct(in, [&](const field_header & g) {
                if (g.id == 1)
                    logical.adjusted_to_utc = in.read_bool(g);
                else if (g.id == 2) {
                    expect_type(g, thrift::struct_);
                    logical.unit = read_union_member(in);
                } else
                    return false;
                return true;
            });
            return true;
        case logical_type::integer:
            read_struct(in, [&](const field_header & g) {
                if (g.id == 1) {
                    expect_type(g, thrift::i8);
                    logical.bit_width = in.read_i8();
                } else if (g.id == 2)
                    logical.is_signed = in.read_bool(g);
                else
                    return false;
                return true;
            });
            return true;
        default:
            return false;
        }
    });
    return logical;
}

schema_element read_schema_element(compact_reader & in)
{
    schema_element e;
    bool has_name = false;
    read_struct(in, [&](const field_header & f) {
        switch (f.id) {
        case 1:
            e.type = read_i32_field(in, f);
            return true;
        case 2:
            e.type_length = read_i32_field(in, f);
            return true;
        case 3:
            e.repetition_type = read_i32_field(in, f);
            return true;
        case 4:
            expect_type(f, thrift::binary);
            e.name = in.read_string();
            has_name = true;
            return true;
        case 5:
            e.num_children = read_i32_field(in, f);
            return true;
        case 6:
            e.converted_type = read_i32_field(in, f);
            return true;
        case 7:
            e.scale = read_i32_field(in, f);
            return true;
        case 8:
            e.precision = read_i32_field(in, f);
            return true;
        case 10:
            expect_type(f, thrift::struct_);
            e.logical = read_logical_type(in);
            return true;
        default:
            return false;
        }
    });
    if (!has_name) fail("Parquet schema element without a name");
    return e;
}

column_metadata read_column_metadata(compact_reader & in)
{
    column_metadata m;
    unsigned seen = 0;
    read_struct(in, [&](const field_header & f) {
        if (f.id >= 1 && f.id <= 9) seen |= 1u << f.id;
        switch (f.id) {
        case 1:
            m.type = read_i32_field(in, f);
            return true;
        case 2:
            read_list(in, f, thrift::i32, [&] { m.encodings.push_back(in.read_i32()); });
            return true;
        case 3:
            read_list(in, f, thrift::binary, [&] { m.path_in_schema.push_back(in.read_string()); });
            return true;
        case 4:
            m.codec = read_i32_field(in, f);
            return true;
        case 5:
            m.num_values = read_i64_field(in, f);
            return true;
        case 6:
            m.total_uncompressed_size = read_i64_field(in, f);
            return true;
        case 7:
            m.total_compressed_size = read_i64_field(in, f);
            return true;
        case 9:
            m.data_page_offset = read_i64_field(in, f);
            return true;
        case 11:
            m.dictionary_page_offset = read_i64_field(in, f);
            return true;
        default:
            return false;
        }
    });
    constexpr unsigned required = 0b1011111110; // fields 1-7 and 9
    if ((seen & required) != required) fail("Parquet column metadata lacks a required field");
    return m;
}

column_chunk read_column_chunk(compact_reader & in)
{
    column_chunk c;
    read_struct(in, [&](const field_header & f) {
        switch (f.id) {
        case 1:
            c.external = true;
            return false;
        case 3:
            expect_type(f, thrift::struct_);
            c.meta_data = read_column_metadata(in);
            return true;
        case 8:
        case 9:
            c.encrypted = true;
            return false;
        default:
            return false;
        }
    });
    return c;
}

row_group read_row_group(compact_reader & in)
{
    row_group g;
    bool has_rows = false;
    read_struct(in, [&](const field_header & f) {
        switch (f.id) {
        case 1:
            read_list(in, f, thrift::struct_, [&] { g.columns.push_back(read_column_chunk(in)); });
            return true;
        case 2:
            g.total_byte_size = read_i64_field(in, f);
            return true;
        case 3:
            g.num_rows = read_i64_field(in, f);
            has_rows = true;
            return true;
        default:
            return false;
        }
    });
    if (!has_rows) fail("Parquet row group without a row count");
    return g;
}

void write_logical_type(compact_writer & out, const logical_type & logical)
{
    out.begin_struct_field(10);
    out.begin_struct_field(logical.kind);
    switch (logical.kind) {
    case logical_type::decimal:
        out.i32_field(1, logical.scale);
        out.i32_field(2, logical.precision);
        break;
    case logical_type::time:
    case logical_type::timestamp:
        out.bool_field(1, logical.adjusted_to_utc);
        out.begin_struct_field(2);
        out.begin_struct_field(logical.unit);
        out.end_struct();
        out.end_struct();
        break;
    case logical_type::integer:
        out.i8_field(1, logical.bit_width);
        out.bool_field(2, logical.is_signed);
        break;
    default:
        break;
    }
    out.end_struct();
    out.end_struct();
}

void write_schema_element(compact_writer & out, const schema_element & e)
{
    out.begin_struct_element();
    if (e.type) out.i32_field(1, *e.type);
    if (e.type && *e.type == fixed_len_byte_array) out.i32_field(2, e.type_length);
    if (e.repetition_type) out.i32_field(3, *e.repetition_type);
    out.binary_field(4, e.name);
    if (e.num_children) out.i32_field(5, *e.num_children);
    if (e.converted_type) out.i32_field(6, *e.converted_type);
    if (e.logical.kind == logical_type::decimal) {
        out.i32_field(7, e.scale);
        out.i32_field(8, e.precision);
    }
    if (e.logical.kind != logical_type::none) write_logical_type(out, e.logical);
    out.end_struct();
}

void write_column_chunk(compact_writer & out, const column_chunk & c)
{
    const column_metadata & m = *c.meta_data;
    out.begin_struct_element();
    out.i64_field(2, 0);
    out.begin_struct_field(3);
    out.i32_field(1, m.type);
    out.list_field(2, thrift::i32, static_cast<std::uint32_t>(m.encodings.size()));
    for (auto e : m.encodings)
        out.i32_element(e);
    out.list_field(3, thrift::binary, static_cast<std::uint32_t>(m.path_in_schema.size()));
    for (const auto & p : m.path_in_schema)
        out.binary_element(p);
    out.i32_field(4, m.codec);
    out.i64_field(5, m.num_values);
    out.i64_field(6, m.total_uncompressed_size);
    out.i64_field(7, m.total_compressed_size);
    out.i64_field(9, m.data_page_offset);
    if (m.dictionary_page_offset) out.i64_field(11, *m.dictionary_page_offset);
    out.end_struct();
    out.end_struct();
}

} // namespace

file_metadata decode_file_metadata(std::span<const std::uint8_t> bytes)
{
    compact_reader in{bytes};
    file_metadata m;
    unsigned seen = 0;
    read_struct(in, [&](const field_header & f) {
        if (f.id >= 1 && f.id <= 4) seen |= 1u << f.id;
        switch (f.id) {
        case 1:
            m.version = read_i32_field(in, f);
            return true;
        case 2:
            read_list(in, f, thrift::struct_, [&] { m.schema.push_back(read_schema_element(in)); });
            return true;
        case 3:
            m.num_rows = read_i64_field(in, f);
            return true;
        case 4:
            read_list(in, f, thrift::struct_, [&] { m.row_groups.push_back(read_row_group(in)); });
            return true;
        case 5:
            read_list(in, f, thrift::struct_, [&] {
                key_value kv;
                read_struct(in, [&](const field_header & g) {
                    if (g.id == 1) {
                        expect_type(g, thrift::binary);
                        kv.key = in.read_string();
                    } else if (g.id == 2) {
                        expect_type(g, thrift::binary);
                        kv.value = in.read_string();
                    } else
                        return false;
                    return true;
                });
                m.key_value_metadata.push_back(std::move(kv));
            });
            return true;
        case 6:
            expect_type(f, thrift::binary);
            m.created_by = in.read_string();
            return true;
        case 8:
        case 9:
            m.encrypted = true;
            return false;
        default:
            return false;
        }
    });
    if ((seen & 0b11110) != 0b11110) fail("Parquet footer lacks a required field");
    return m;
}

page_header decode_page_header(std::span<const std::uint8_t> bytes, std::size_t & header_size)
{
    compact_reader in{bytes};
    page_header h;
    unsigned seen = 0;
    read_struct(in, [&](const field_header & f) {
        if (f.id >= 1 && f.id <= 3) seen |= 1u << f.id;
        switch (f.id) {
        case 1:
            h.type = read_i32_field(in, f);
            return true;
        case 2:
            h.uncompressed_page_size = read_i32_field(in, f);
            return true;
        case 3:
            h.compressed_page_size = read_i32_field(in, f);
            return true;
        case 4:
            h.crc = static_cast<std::uint32_t>(read_i32_field(in, f));
            return true;
        case 5: {
            expect_type(f, thrift::struct_);
            data_page_header d;
            unsigned fields = 0;
            read_struct(in, [&](const field_header & g) {
                if (g.id >= 1 && g.id <= 4) fields |= 1u << g.id;
                switch (g.id) {
                case 1:
                    d.num_values = read_i32_field(in, g);
                    return true;
                case 2:
                    d.encoding = read_i32_field(in, g);
                    return true;
                case 3:
                    d.definition_level_encoding = read_i32_field(in, g);
                    return true;
                case 4:
                    d.repetition_level_encoding = read_i32_field(in, g);
                    return true;
                default:
                    return false;
                }
            });
            if ((fields & 0b110) != 0b110) fail("Parquet data page header lacks a required field");
            h.data = d;
            return true;
        }
        case 7: {
            expect_type(f, thrift::struct_);
            dictionary_page_header d;
            bool has_count = false;
            read_struct(in, [&](const field_header & g) {
                if (g.id == 1) {
                    d.num_values = read_i32_field(in, g);
                    has_count = true;
                } else if (g.id == 2)
                    d.encoding = read_i32_field(in, g);
                else
                    return false;
                return true;
            });
            if (!has_count) fail("Parquet dictionary page header lacks its value count");
            h.dictionary = d;
            return true;
        }
        case 8: {
            expect_type(f, thrift::struct_);
            data_page_header_v2 d;
            unsigned fields = 0;
            read_struct(in, [&](const field_header & g) {
                if (g.id >= 1 && g.id <= 6) fields |= 1u << g.id;
                switch (g.id) {
                case 1:
                    d.num_values = read_i32_field(in, g);
                    return true;
                case 2:
                    d.num_nulls = read_i32_field(in, g);
                    return true;
                case 3:
                    d.num_rows = read_i32_field(in, g);
                    return true;
                case 4:
                    d.encoding = read_i32_field(in, g);
                    return true;
                case 5:
                    d.definition_levels_byte_length = read_i32_field(in, g);
                    return true;
                case 6:
                    d.repetition_levels_byte_length = read_i32_field(in, g);
                    return true;
                case 7:
                    d.is_compressed = in.read_bool(g);
                    return true;
                default:
                    return false;
                }
            });
            if ((fields & 0b1111110) != 0b1111110) fail("Parquet data page v2 header lacks a required field");
            h.data_v2 = d;
            return true;
        }
        default:
            return false;
        }
    });
    if ((seen & 0b1110) != 0b1110) fail("Parquet page header lacks a required field");
    if (h.uncompressed_page_size < 0 || h.compressed_page_size < 0)
        fail("Parquet page header with a negative size");
    header_size = in.position();
    return h;
}

void encode(compact_writer & out, const file_metadata & m)
{
    out.i32_field(1, m.version);
    out.list_field(2, thrift::struct_, static_cast<std::uint32_t>(m.schema.size()));
    for (const auto & e : m.schema)
        write_schema_element(out, e);
    out.i64_field(3, m.num_rows);
    out.list_field(4, thrift::struct_, static_cast<std::uint32_t>(m.row_groups.size()));
    for (const auto & g : m.row_groups) {
        out.begin_struct_element();
        out.list_field(1, thrift::struct_, static_cast<std::uint32_t>(g.columns.size()));
        for (const auto & c : g.columns)
            write_column_chunk(out, c);
        out.i64_field(2, g.total_byte_size);
        out.i64_field(3, g.num_rows);
        out.end_struct();
    }
    if (!m.key_value_metadata.empty()) {
        out.list_field(5, thrift::struct_, static_cast<std::uint32_t>(m.key_value_metadata.size()));
        for (const auto & kv : m.key_value_metadata) {
            out.begin_struct_element();
            out.binary_field(1, kv.key);
            if (kv.value) out.binary_field(2, *kv.value);
            out.end_struct();
        }
    }
    if (m.created_by) out.binary_field(6, *m.created_by);
    out.end_struct();
}

void encode(compact_writer & out, const page_header & h)
{
    out.i32_field(1, h.type);
    out.i32_field(2, h.uncompressed_page_size);
    out.i32_field(3, h.compressed_page_size);
    if (h.crc) out.i32_field(4, static_cast<std::int32_t>(*h.crc));
    if (h.data) {
        out.begin_struct_field(5);
        out.i32_field(1, h.data->num_values);
        out.i32_field(2, h.data->encoding);
        out.i32_field(3, h.data->definition_level_encoding);
        out.i32_field(4, h.data->repetition_level_encoding);
        out.end_struct();
    }
    if (h.dictionary) {
        out.begin_struct_field(7);
        out.i32_field(1, h.dictionary->num_values);
        out.i32_field(2, h.dictionary->encoding);
        out.end_struct();
    }
    out.end_struct();
}

} // namespace yvo::formats::parquet

#pragma once

// Parquet bytes spelled out by hand for the reader tests: varints and
// zigzag integers as the compact protocol writes them, and the assembly of a
// file (magic, pages, footer, length, magic) whose footer is written field
// by field here, not by the module under test. No test framework: the fuzz
// seeds are made of them too.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::test_support {

using bytes_t = std::vector<std::uint8_t>;

inline void append(bytes_t & out, const bytes_t & more)
{
    out.insert(out.end(), more.begin(), more.end());
}

inline bytes_t uleb(std::uint64_t value)
{
    bytes_t out;
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

inline bytes_t zz(std::int64_t value)
{
    return uleb((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

inline bytes_t cat(std::initializer_list<bytes_t> parts)
{
    bytes_t out;
    for (const auto & p : parts)
        append(out, p);
    return out;
}

// The bytes a text of hex digit pairs spells.
inline bytes_t bytes_of_hex(std::string_view hex)
{
    const auto digit = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    bytes_t out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    return out;
}

inline bytes_t text(const std::string & s)
{
    return bytes_t(s.begin(), s.end());
}

template <typename T> bytes_t le(T value)
{
    bytes_t out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// A PageHeader of a version 1 data page: type 0, the two sizes, then the
// DataPageHeader {num_values, encoding, RLE, RLE}.
inline bytes_t data_page_v1_header(std::int32_t uncompressed, std::int32_t compressed, std::int32_t values,
                                   std::int32_t encoding, std::int32_t level_encoding = 3)
{
    return cat({{0x15, 0x00, 0x15},
                zz(uncompressed),
                {0x15},
                zz(compressed),
                {0x2C, 0x15},
                zz(values),
                {0x15},
                zz(encoding),
                {0x15},
                zz(level_encoding),
                {0x15, 0x06, 0x00, 0x00}});
}

// A PageHeader of a dictionary page (type 2; field 7 after field 3 is a
// delta of 4).
inline bytes_t dictionary_page_header(std::int32_t uncompressed, std::int32_t compressed,
                                      std::int32_t entries, std::int32_t encoding = 0)
{
    return cat({{0x15},
                zz(2),
                {0x15},
                zz(uncompressed),
                {0x15},
                zz(compressed),
                {0x4C, 0x15},
                zz(entries),
                {0x15},
                zz(encoding),
                {0x00, 0x00}});
}

// A PageHeader of a version 2 data page (type 3; field 8 after field 3 is a
// delta of 5).
inline bytes_t data_page_v2_header(std::int32_t uncompressed, std::int32_t compressed, std::int32_t values,
                                   std::int32_t nulls, std::int32_t encoding, std::int32_t def_length,
                                   bool compressed_flag)
{
    return cat({{0x15},
                zz(3),
                {0x15},
                zz(uncompressed),
                {0x15},
                zz(compressed),
                {0x5C, 0x15},
                zz(values),
                {0x15},
                zz(nulls),
                {0x15},
                zz(values),
                {0x15},
                zz(encoding),
                {0x15},
                zz(def_length),
                {0x15, 0x00},
                {static_cast<std::uint8_t>(compressed_flag ? 0x11 : 0x12)},
                {0x00, 0x00}});
}

struct hand_page
{
    bytes_t header;
    bytes_t body;
};

// A list header of the compact protocol: the size in the high nibble, or
// 0xF and a varint from 15 on.
inline bytes_t list_header(std::size_t size, std::uint8_t element_type)
{
    if (size < 15) return {static_cast<std::uint8_t>(size << 4 | element_type)};
    return cat({{static_cast<std::uint8_t>(0xF0 | element_type)}, uleb(size)});
}

// A leaf column: its name (the chunk's path) and physical type, and the
// fields of its SchemaElement (everything between the struct's start and
// its stop byte, ids counted from 0, its name included).
struct hand_column
{
    std::string name;
    std::int32_t physical = 2;
    bytes_t fields;
};

// One column chunk: its pages under `codec`, the first one a dictionary
// page when `dictionary` is set.
struct hand_chunk
{
    std::vector<hand_page> pages;
    bool dictionary = false;
    std::int32_t codec = 0;
    // In place of the offset of its first data page in the file.
    std::optional<std::int64_t> data_offset;
};

struct hand_group
{
    std::int64_t rows = 0;
    std::vector<hand_chunk> chunks; // one per column
};

// A file of flat schema laid out by hand: magic, the chunks of every row
// group in order, then a footer written field by field here, not by the
// module under test, its length and the magic.
struct hand_table
{
    std::vector<hand_column> columns;
    std::vector<hand_group> groups;
    // Bytes inserted into the FileMetaData after its row groups (field 4),
    // before its stop byte.
    bytes_t extra_footer_fields;
    // In place of the footer's true length.
    std::optional<std::uint32_t> footer_length;

    bytes_t bytes() const
    {
        bytes_t out = text("PAR1");
        bytes_t row_groups;
        std::int64_t rows = 0;
        for (const hand_group & g : groups) {
            bytes_t chunks;
            std::int64_t group_bytes = 0;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const hand_chunk & chunk = g.chunks.at(c);
                const auto start = static_cast<std::int64_t>(out.size());
                for (const auto & p : chunk.pages) {
                    append(out, p.header);
                    append(out, p.body);
                }
                const std::int64_t size = static_cast<std::int64_t>(out.size()) - start;
                group_bytes += size;
                const std::int64_t data_offset = chunk.data_offset.value_or(
                    start + (chunk.dictionary ? static_cast<std::int64_t>(chunk.pages[0].header.size() +
                                                                          chunk.pages[0].body.size())
                                              : 0));
                const hand_column & column = columns[c];
                bytes_t meta = cat({{0x15},
                                    zz(column.physical),
                                    {0x19, 0x25, 0x00, 0x06},
                                    {0x19, 0x18},
                                    uleb(column.name.size()),
                                    text(column.name),
                                    {0x15},
                                    zz(chunk.codec),
                                    {0x16},
                                    zz(g.rows),
                                    {0x16},
                                    zz(size),
                                    {0x16},
                                    zz(size),
                                    {0x26},
                                    zz(data_offset)});
                if (chunk.dictionary) append(meta, cat({{0x26}, zz(start)}));  // field 11, delta 2 from 9
                append(chunks, cat({{0x26, 0x00, 0x1C}, meta, {0x00, 0x00}})); // file_offset 0, metadata
            }
            append(row_groups, cat({{0x19},
                                    list_header(columns.size(), 0x0C),
                                    chunks, // columns
                                    {0x16},
                                    zz(group_bytes),
                                    {0x16},
                                    zz(g.rows),
                                    {0x00}})); // sizes, rows
            rows += g.rows;
        }
        bytes_t schema = cat(
            {{0x48, 0x06}, text("schema"), {0x15}, zz(static_cast<std::int64_t>(columns.size())), {0x00}});
        for (const hand_column & column : columns)
            append(schema, cat({column.fields, {0x00}}));
        const bytes_t footer = cat({{0x15, 0x02}, // version 1
                                    {0x19},
                                    list_header(columns.size() + 1, 0x0C),
                                    schema, // root, then the leaves
                                    {0x16},
                                    zz(rows), // num_rows
                                    {0x19},
                                    list_header(groups.size(), 0x0C),
                                    row_groups,
                                    extra_footer_fields,
                                    {0x00}});
        append(out, footer);
        append(out, le<std::uint32_t>(footer_length.value_or(static_cast<std::uint32_t>(footer.size()))));
        append(out, text("PAR1"));
        return out;
    }
};

// One leaf column `x` of the given SchemaElement fields, in one row group
// of `rows` rows whose chunk is `pages` under `codec`.
struct hand_file
{
    bytes_t leaf_fields;
    std::int32_t physical = 2;
    std::int32_t codec = 0;
    std::int64_t rows = 0;
    std::vector<hand_page> pages;
    // Bytes inserted into the FileMetaData before its stop byte.
    bytes_t extra_footer_fields;
    // The first page is a dictionary page.
    bool dictionary = false;

    bytes_t bytes() const
    {
        hand_table table;
        table.columns = {{"x", physical, leaf_fields}};
        table.groups = {{rows, {{pages, dictionary, codec, {}}}}};
        table.extra_footer_fields = extra_footer_fields;
        return table.bytes();
    }
};

// One OPTIONAL INT64 column x of 3 rows: 1, NULL, 3; PLAIN, uncompressed,
// one version 1 page. Every byte written out by hand.
inline const bytes_t golden_int64_file = {
    'P', 'A', 'R', '1',
    // PageHeader: DATA_PAGE, 22 bytes both ways, {3 values, PLAIN, RLE, RLE}
    0x15, 0x00, 0x15, 0x2C, 0x15, 0x2C, 0x2C, 0x15, 0x06, 0x15, 0x00, 0x15, 0x06, 0x15, 0x06, 0x00, 0x00,
    // definition levels: length 2, one bit-packed group 1,0,1
    0x02, 0x00, 0x00, 0x00, 0x03, 0x05,
    // values 1 and 3
    0x01, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0,
    // FileMetaData
    0x15, 0x02,                                                 // version 1
    0x19, 0x2C,                                                 // schema, 2 elements
    0x48, 0x06, 's', 'c', 'h', 'e', 'm', 'a', 0x15, 0x02, 0x00, // root of 1 child
    0x15, 0x04, 0x25, 0x02, 0x18, 0x01, 'x', 0x00,              // INT64 OPTIONAL "x"
    0x16, 0x06,                                                 // num_rows 3
    0x19, 0x1C,                                                 // one row group
    0x19, 0x1C,                                                 //   one column chunk
    0x26, 0x00,                                                 //     file_offset 0
    0x1C,                                                       //     ColumnMetaData
    0x15, 0x04,                                                 //       INT64
    0x19, 0x25, 0x00, 0x06,                                     //       encodings PLAIN, RLE
    0x19, 0x18, 0x01, 'x',                                      //       path ["x"]
    0x15, 0x00,                                                 //       UNCOMPRESSED
    0x16, 0x06,                                                 //       3 values
    0x16, 0x4E, 0x16, 0x4E,                                     //       39 bytes both ways
    0x26, 0x08,                                                 //       data page at 4
    0x00, 0x00,                                                 //     end of metadata, chunk
    0x16, 0x4E, 0x16, 0x06, 0x00,                               //   39 bytes, 3 rows
    0x00,                                                       // end of FileMetaData
    0x3C, 0x00, 0x00, 0x00,                                     // footer length 60
    'P', 'A', 'R', '1'};

// Leaf SchemaElement fields: type, repetition, name "x" (ids 1, 3, 4).
inline bytes_t leaf(std::int32_t physical, std::int32_t repetition = 1)
{
    return cat({{0x15}, zz(physical), {0x25}, zz(repetition), {0x18, 0x01, 'x'}});
}

// The same fields of a leaf of another name.
inline bytes_t named_leaf(const std::string & name, std::int32_t physical, std::int32_t repetition = 1)
{
    return cat({{0x15}, zz(physical), {0x25}, zz(repetition), {0x18}, uleb(name.size()), text(name)});
}

inline std::string write_temp_file(const std::string & name, const bytes_t & bytes)
{
    // The process id keeps parallel runs of the tests apart.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("parquet_" + std::to_string(::getpid()) + "_" + name))
            .string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace yvo::query::test_support

// The Parquet writer: its bytes against a file written by hand, and round
// trips through the reader for every column format, with nulls, several
// pages and row groups, under every codec.

#include "formats/arrow/builders.hpp"
#include "formats/parquet/file_reader.hpp"
#include "formats/parquet/file_writer.hpp"
#include "formats/parquet/format_error.hpp"
#include "formats/parquet/page_codecs.hpp"
#include "formats/parquet/parquet_reader.hpp"

#include "formats/support/parquet_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::formats::parquet;
using yvo::formats::arrow::array_data;
using yvo::query::test_support::bytes_t;

class memory_sink final : public byte_sink
{
  public:
    void write(const void * bytes, std::size_t length) override
    {
        const auto * p = static_cast<const std::uint8_t *>(bytes);
        data.insert(data.end(), p, p + length);
    }
    bytes_t data;
};

std::size_t width_of(const std::string & format)
{
    if (format == "c" || format == "C") return 1;
    if (format == "s" || format == "S") return 2;
    if (format == "i" || format == "I" || format == "f" || format == "tdD" || format == "ttm" ||
        format == "tts")
        return 4;
    if (format.starts_with("w:")) return static_cast<std::size_t>(std::stoi(format.substr(2)));
    return 8;
}

// `rows` slots of `format`, every third one null, values from `random`.
std::shared_ptr<array_data> make_column(const std::string & format, std::int64_t rows,
                                        std::mt19937_64 & random)
{
    auto a = std::make_shared<array_data>();
    a->format = format;
    a->length = rows;
    if (format == "n") {
        a->null_count = rows;
        return a;
    }
    a->validity.assign(static_cast<std::size_t>((rows + 7) / 8), 0);
    for (std::int64_t i = 0; i < rows; ++i) {
        if (i % 3 == 1)
            ++a->null_count;
        else
            a->validity[static_cast<std::size_t>(i >> 3)] |= static_cast<std::uint8_t>(1u << (i & 7));
    }
    if (format == "u" || format == "z") {
        a->offsets.push_back(0);
        std::string all;
        for (std::int64_t i = 0; i < rows; ++i) {
            if (i % 3 != 1) all += std::string(random() % 12, static_cast<char>('a' + random() % 26));
            a->offsets.push_back(static_cast<std::int32_t>(all.size()));
        }
        a->values.append(all.data(), all.size());
        return a;
    }
    if (format == "b") {
        for (std::int64_t i = 0; i < (rows + 7) / 8; ++i) {
            const auto byte = static_cast<std::uint8_t>(random());
            a->values.append(&byte, 1);
        }
        return a;
    }
    const std::size_t width = width_of(format);
    for (std::int64_t i = 0; i < rows; ++i) {
        std::uint64_t value = random();
        if (format == "f" || format == "g") {
            const double d = static_cast<double>(static_cast<std::int64_t>(value)) / 1e9;
            const float f = static_cast<float>(d);
            if (format == "f")
                std::memcpy(&value, &f, 4);
            else
                std::memcpy(&value, &d, 8);
        }
        if (width <= 8)
            a->values.append(&value, width);
        else
            for (std::size_t b = 0; b < width; ++b)
                a->values.append(reinterpret_cast<const char *>("abcdefghijklmnop") + (value + b) % 16, 1);
    }
    return a;
}

bool slot_valid(const array_data & a, std::int64_t i)
{
    if (a.format == "n") return false;
    return a.validity.empty() || ((a.validity[static_cast<std::size_t>(i >> 3)] >> (i & 7)) & 1);
}

// The same rows, slot by slot: validity, then the value of valid slots.
void expect_same_rows(const array_data & written, std::int64_t first, const array_data & read)
{
    const auto * w = reinterpret_cast<const std::uint8_t *>(written.values.data());
    const auto * r = reinterpret_cast<const std::uint8_t *>(read.values.data());
    for (std::int64_t i = 0; i < read.length; ++i) {
        const std::int64_t j = first + i;
        ASSERT_EQ(slot_valid(written, j), slot_valid(read, i)) << written.format << " row " << j;
        if (!slot_valid(read, i)) continue;
        if (written.format == "b") {
            ASSERT_EQ((w[j >> 3] >> (j & 7)) & 1, (r[i >> 3] >> (i & 7)) & 1) << "row " << j;
        } else if (written.format == "u" || written.format == "z") {
            const std::string a(reinterpret_cast<const char *>(w) + written.offsets[j],
                                written.offsets[j + 1] - written.offsets[j]);
            const std::string b(reinterpret_cast<const char *>(r) + read.offsets[i],
                                read.offsets[i + 1] - read.offsets[i]);
            ASSERT_EQ(a, b) << written.format << " row " << j;
        } else if (written.format == "tdD") {
            // A day reads back as its midnight, in milliseconds.
            std::int32_t day;
            std::int64_t millis;
            std::memcpy(&day, w + j * 4, 4);
            std::memcpy(&millis, r + i * 8, 8);
            ASSERT_EQ(std::int64_t{day} * 86'400'000, millis) << "row " << j;
        } else {
            const std::size_t width = width_of(written.format);
            ASSERT_EQ(std::memcmp(w + j * width, r + i * width, width), 0) << written.format << " row " << j;
        }
    }
}

TEST(parquet_writer, bytes_match_a_file_written_by_hand)
{
    auto x = std::make_shared<array_data>();
    x->format = "l";
    x->length = 3;
    x->null_count = 1;
    x->validity = {0x05};
    for (std::int64_t v : {1, 0, 3})
        x->values.append(&v, 8);
    memory_sink sink;
    writer_options options;
    options.compression = codec::uncompressed;
    options.created_by.clear();
    file_writer writer{sink, {{"x", "l"}}, options};
    writer.write(yvo::formats::arrow::record_batch{3, {"x"}, {x}});
    writer.close();
    EXPECT_EQ(sink.data, yvo::query::test_support::golden_int64_file);
}

const std::vector<std::string> every_format = {
    "b", "c",   "C",   "s",   "S",   "i",   "I",       "l",    "L",    "f",       "g", "u",
    "z", "w:5", "tdD", "ttm", "ttu", "ttn", "tsm:UTC", "tsu:", "tsn:", "tsn:UTC", "n"};

TEST(parquet_writer, every_format_round_trips_under_every_codec)
{
    std::mt19937_64 random{58};
    constexpr std::int64_t rows = 50;
    yvo::formats::arrow::record_batch batch;
    batch.num_rows = rows;
    std::vector<column_spec> specs;
    for (const auto & format : every_format) {
        batch.names.push_back("c_" + format);
        batch.columns.push_back(make_column(format, rows, random));
        specs.push_back({"c_" + format, format});
    }
    for (std::int32_t option = 0; option <= 6; ++option) {
        SCOPED_TRACE(option);
        memory_sink sink;
        writer_options options;
        options.compression = codec_of_option(option);
        options.created_by = "yvo version test";
        options.row_group_rows = 16; // 50 rows: 4 row groups
        options.page_bytes = 40;     // and several pages in most chunks
        file_writer writer{sink, specs, options};
        // Two writes whose rows straddle a row group.
        std::vector<column_view> first, second;
        for (const auto & column : batch.columns) {
            column_view v = view_of(*column);
            first.push_back(v);
            if (column->format == "u" || column->format == "z") v.offsets += 20;
            v.offset = 20;
            v.length = rows - 20;
            second.push_back(v);
        }
        writer.write(first, 20);
        writer.write(second, rows - 20);
        writer.close();

        file_reader reader{make_memory_source(sink.data)};
        EXPECT_EQ(reader.metadata().created_by, "yvo version test");
        EXPECT_EQ(reader.metadata().num_rows, rows);
        EXPECT_EQ(reader.metadata().row_groups.size(), 4u);
        std::int64_t first_row = 0;
        while (auto part = reader.read_row_group()) {
            ASSERT_EQ(part->columns.size(), every_format.size());
            for (std::size_t c = 0; c < every_format.size(); ++c) {
                EXPECT_EQ(part->names[c], "c_" + every_format[c]);
                EXPECT_EQ(part->columns[c]->format, every_format[c] == "tdD" ? "tdm" : every_format[c]);
                expect_same_rows(*batch.columns[c], first_row, *part->columns[c]);
            }
            first_row += part->num_rows;
        }
        EXPECT_EQ(first_row, rows);
        EXPECT_EQ(reader.metadata().row_groups[0].columns[0].meta_data->codec,
                  static_cast<std::int32_t>(options.compression));
    }
}

TEST(parquet_writer, units_without_a_parquet_form_are_converted)
{
    // date64 -> days, time32[s] -> ms, timestamp[s] -> ms.
    auto make = [](const std::string & format, auto value) {
        auto a = std::make_shared<array_data>();
        a->format = format;
        a->length = 1;
        a->values.append(&value, sizeof value);
        return a;
    };
    const yvo::formats::arrow::record_batch batch{
        1,
        {"d", "t", "s"},
        {make("tdm", std::int64_t{-1}), make("tts", std::int32_t{61}), make("tss:", std::int64_t{-2})}};
    memory_sink sink;
    file_writer writer{sink, {{"d", "tdm"}, {"t", "tts"}, {"s", "tss:"}}, {}};
    writer.write(batch);
    writer.close();
    file_reader reader{make_memory_source(sink.data)};
    const auto back = reader.read_row_group();
    ASSERT_TRUE(back);
    std::int32_t ms;
    std::int64_t midnight, stamp;
    std::memcpy(&midnight, back->columns[0]->values.data(), 8);
    std::memcpy(&ms, back->columns[1]->values.data(), 4);
    std::memcpy(&stamp, back->columns[2]->values.data(), 8);
    // Day -1, read back as its midnight.
    EXPECT_EQ(back->columns[0]->format, "tdm");
    EXPECT_EQ(midnight, -86'400'000);
    EXPECT_EQ(back->columns[1]->format, "ttm");
    EXPECT_EQ(ms, 61000);
    EXPECT_EQ(back->columns[2]->format, "tsm:");
    EXPECT_EQ(stamp, -2000);
}

TEST(parquet_writer, zero_rows_give_a_valid_file)
{
    memory_sink sink;
    {
        file_writer writer{sink, {{"$timestamp", "tsn:"}, {"x", "g"}}, {}};
        writer.close();
    }
    file_reader reader{make_memory_source(sink.data)};
    EXPECT_EQ(reader.metadata().created_by, std::string{"yvo version "} + yvo::version::version_tag);
    EXPECT_EQ(reader.metadata().num_rows, 0);
    ASSERT_EQ(reader.columns().size(), 2u);
    EXPECT_EQ(reader.columns()[0].name, "$timestamp");
    EXPECT_EQ(reader.read_row_group(), nullptr);

    const std::string path = yvo::query::test_support::write_temp_file("empty.parquet", sink.data);
    yvo::query::arrow_parquet_reader import;
    ASSERT_EQ(import.open(path), 0u) << import.last_error();
    EXPECT_EQ(import.schema().size(), 2u);
    auto batch = std::make_shared<yvo::formats::arrow::record_batch>();
    EXPECT_EQ(import.read_next(batch), 0u);
    EXPECT_EQ(batch, nullptr);
    std::remove(path.c_str());
}

TEST(parquet_writer, exported_arrays_are_written_through_their_views)
{
    std::mt19937_64 random{7};
    const auto text = make_column("u", 10, random);
    ArrowSchema field{};
    ArrowArray array{};
    yvo::formats::arrow::export_field(*text, "s", field);
    yvo::formats::arrow::export_array(text, array);
    array.offset = 4; // a slice of the last 6 rows
    array.length = 6;
    memory_sink sink;
    file_writer writer{sink, {{"s", "u"}}, {}};
    const column_view view = view_of(field, array);
    writer.write(std::span{&view, 1}, 6);
    writer.close();
    field.release(&field);
    array.release(&array);
    file_reader reader{make_memory_source(sink.data)};
    const auto back = reader.read_row_group();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->num_rows, 6);
    expect_same_rows(*text, 4, *back->columns[0]);
}

TEST(parquet_writer, what_it_cannot_write_is_refused)
{
    memory_sink sink;
    EXPECT_THROW((file_writer{sink, {{"l", "+l"}}, {}}), yvo::formats::arrow::status_error);
    writer_options lzo;
    lzo.compression = codec::lzo;
    EXPECT_THROW((file_writer{sink, {{"x", "l"}}, lzo}), yvo::formats::arrow::status_error);
    file_writer writer{sink, {{"x", "l"}, {"y", "g"}}, {}};
    const column_view one[1] = {};
    EXPECT_THROW(writer.write(std::span{one}, 0), yvo::formats::arrow::status_error);
    auto x = std::make_shared<array_data>();
    x->format = "g"; // not the column's format
    x->length = 1;
    const column_view views[2] = {view_of(*x), view_of(*x)};
    EXPECT_THROW(writer.write(std::span{views}, 1), yvo::formats::arrow::status_error);
}

// A text column whose rows hold no byte (every value NULL, or empty) may
// come without a buffer of values, as the Arrow layout allows for a buffer
// of size 0: it is written, through a record batch and an exported array
// alike, and a text of bytes without that buffer is still refused.
TEST(parquet_writer, a_text_column_without_bytes_needs_no_buffer_of_values)
{
    constexpr std::int64_t rows = 20;
    struct text_case
    {
        const char * what;
        bool all_null;
    };
    for (const text_case c : {text_case{"every value NULL", true}, text_case{"every value empty", false}}) {
        SCOPED_TRACE(c.what);
        auto column = std::make_shared<array_data>();
        column->format = "u";
        column->length = rows;
        column->offsets.assign(rows + 1, 0);
        column->validity.assign((rows + 7) / 8, c.all_null ? 0 : 0xFF);
        column->null_count = c.all_null ? rows : 0;
        ASSERT_EQ(column->values.data(), nullptr);
        for (const std::size_t from : {std::size_t{0}, std::size_t{7}}) {
            memory_sink sink;
            file_writer writer{sink, {{"s", "u"}}, {}};
            column_view view = view_of(*column);
            view.offset = static_cast<std::int64_t>(from);
            view.offsets += from;
            ASSERT_NO_THROW(writer.write(std::span{&view, 1}, rows - static_cast<std::int64_t>(from)));
            writer.close();
            file_reader reader{make_memory_source(sink.data)};
            const auto back = reader.read_row_group();
            ASSERT_TRUE(back);
            ASSERT_EQ(back->num_rows, rows - static_cast<std::int64_t>(from));
            EXPECT_EQ(back->columns[0]->null_count, c.all_null ? back->num_rows : 0);
            for (std::int64_t r = 0; r <= back->num_rows; ++r)
                EXPECT_EQ(back->columns[0]->offsets[static_cast<std::size_t>(r)], 0) << r;
        }
    }
    auto bytes = std::make_shared<array_data>();
    bytes->format = "u";
    bytes->length = 2;
    bytes->offsets = {0, 3, 3};
    memory_sink sink;
    file_writer writer{sink, {{"s", "u"}}, {}};
    const column_view view = view_of(*bytes);
    EXPECT_THROW(writer.write(std::span{&view, 1}, 2), yvo::formats::arrow::status_error);
}

// Columns are encoded side by side: when several cannot be written, the
// failure is the first column's, as when they were written one by one.
TEST(parquet_writer, of_several_columns_it_cannot_write_the_first_is_refused)
{
    memory_sink sink;
    std::vector<column_spec> specs;
    for (const char * name : {"a", "b", "c", "d", "e", "f"})
        specs.push_back({name, "u"});
    file_writer writer{sink, specs, {}};
    // The first column fails at its last row, the others at their first.
    constexpr std::int64_t rows = 200'000;
    std::vector<std::int32_t> late(rows + 1, 0);
    late[rows - 1] = 1;
    std::vector<std::int32_t> early(rows + 1, 0);
    early[0] = 1;
    const char text[] = "abcd";
    std::vector<column_view> views(specs.size(), column_view{"u", rows, 0, nullptr, early.data(), text});
    views[0].offsets = late.data();
    for (int round = 0; round < 20; ++round) {
        try {
            writer.write(views, rows);
            FAIL() << "written";
        } catch (const yvo::formats::arrow::status_error & e) {
            ASSERT_STREQ(e.what(), "Invalid: Parquet writer: column 'a' has bad offsets") << round;
        }
    }
}

TEST(parquet_writer, codec_options_map_to_codecs)
{
    EXPECT_EQ(codec_of_option(0), codec::snappy);
    EXPECT_EQ(codec_of_option(1), codec::gzip);
    EXPECT_EQ(codec_of_option(2), codec::brotli);
    EXPECT_EQ(codec_of_option(3), codec::zstd);
    EXPECT_EQ(codec_of_option(4), codec::lz4_raw);
    EXPECT_EQ(codec_of_option(5), codec::uncompressed);
    EXPECT_EQ(codec_of_option(9), codec::snappy);
    EXPECT_EQ(codec_of_option(-1), codec::snappy);
}

TEST(parquet_writer, compression_levels_apply)
{
    bytes_t raw(100000);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 % 13);
    for (codec kind : {codec::gzip, codec::zstd, codec::brotli}) {
        bytes_t fast, small;
        compress(kind, 1, raw, fast);
        compress(kind, 9, raw, small);
        EXPECT_LE(small.size(), fast.size()) << codec_name(static_cast<std::int32_t>(kind));
        bytes_t back(raw.size());
        decompress(static_cast<std::int32_t>(kind), small, back);
        EXPECT_EQ(back, raw);
    }
    bytes_t out;
    EXPECT_THROW(compress(codec::brotli, 99, raw, out), yvo::formats::arrow::status_error);
}

} // namespace YVO_FILE_ID

#include "formats/csv/csv_output.hpp"

#include "records/tables/push_nulls.hpp"
#include "time/civil.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;

const ast::file_format_args csv_format{};

std::string text_of(const csv_buffer & out)
{
    return {out.data(), out.size()};
}

TEST(csv_output, numbers)
{
    const struct
    {
        double value;
        const char * text;
    } doubles[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789.12345679, "123456789.12345679"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {2.0 / 3.0, "0.6666666666666666"},
        {1e20, "1e+20"},
        {1e15, "1000000000000000"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.0, "-0"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto & c : doubles) {
        csv_buffer out;
        write_double_text(out, c.value);
        EXPECT_EQ(text_of(out), c.text);
    }
    csv_buffer out;
    write_int64_text(out, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(text_of(out), "-9223372036854775808");
}

// The fast paths must write what printf and fmt write, to the byte.
TEST(csv_output, numbers_and_times_match_the_reference_formats)
{
    std::mt19937_64 random{58};
    std::vector<double> doubles{0.1,
                                1.0 / 3,
                                123456789012345678.0,
                                5e-324,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                9.999999999999999e15,
                                1e16 - 2,
                                0.5,
                                1e-5,
                                99999.99999999999};
    for (int i = 0; i < 200'000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) doubles.push_back(value);
        doubles.push_back(static_cast<double>(static_cast<std::int64_t>(random() >> (random() % 64))) /
                          static_cast<double>(1 + random() % 100'000));
    }
    // Every double reads back as itself, in the text fmt and the result
    // tables write.
    for (const double value : doubles) {
        csv_buffer out;
        write_double_text(out, value);
        const std::string written = text_of(out);
        ASSERT_EQ(written, fmt::format("{}", value)) << std::hexfloat << value;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(written.c_str(), nullptr)),
                  std::bit_cast<std::uint64_t>(value))
            << written;
    }

    std::vector<yvo_timespec_t> times{{0, 0},
                                      {-1, 999'999'999},
                                      {-62'167'219'200, 0},
                                      {253'402'300'799, 999'999'999},
                                      {253'402'300'800, 0},
                                      {-62'167'219'201, 5},
                                      {1'704'067'200, 5}};
    for (int i = 0; i < 100'000; ++i)
        times.push_back({static_cast<std::int64_t>(random() % 400'000'000'000) - 100'000'000'000,
                         static_cast<std::int64_t>(random() % 1'000'000'000)});
    for (const auto & time : times) {
        std::int64_t days = time.tv_sec / 86'400;
        std::int64_t seconds = time.tv_sec % 86'400;
        if (seconds < 0) {
            seconds += 86'400;
            days -= 1;
        }
        const auto date = yvo::time::detail::wide_civil_from_days(days);
        const std::string expected =
            fmt::format("{}{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}Z", date.year < 0 ? "-" : "",
                        date.year < 0 ? -date.year : date.year, date.month, date.day, seconds / 3600,
                        seconds / 60 % 60, seconds % 60, time.tv_nsec);
        csv_buffer out;
        write_timestamp_text(out, time);
        ASSERT_EQ(text_of(out), expected) << time.tv_sec;
    }

    for (int i = 0; i < 100'000; ++i) {
        const auto value = static_cast<std::int64_t>(random() >> (1 + random() % 63));
        for (const std::int64_t signed_value : {value, -value}) {
            csv_buffer out;
            write_int64_text(out, signed_value);
            ASSERT_EQ(text_of(out), std::to_string(signed_value));
        }
    }
}

TEST(csv_output, times_in_utc_with_nine_digits_and_null_as_an_empty_cell)
{
    const struct
    {
        yvo_timespec_t value;
        const char * text;
    } cases[] = {
        {{1'704'067'200, 5}, "2024-01-01T00:00:00.000000005Z"},
        {{-1, 500'000'000}, "1969-12-31T23:59:59.500000000Z"},
        {{-62'167'219'200, 0}, "0000-01-01T00:00:00.000000000Z"},
        // Years before 0 and after 9999 with their sign and four digits or
        // more, up to the ends of 64 bits of seconds, which a 16-bit year
        // does not reach.
        {{-63'549'360'000, 0}, "-0044-03-15T00:00:00.000000000Z"},
        {{525'992'962'031, 126'802'000}, "18638-01-20T12:07:11.126802000Z"},
        {{std::numeric_limits<std::int64_t>::max(), 999'999'999}, "292277026596-12-04T15:30:07.999999999Z"},
        {{std::numeric_limits<std::int64_t>::min(), 0}, "-292277022657-01-27T08:29:52.000000000Z"},
        {{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()}, ""},
    };
    for (const auto & c : cases) {
        csv_buffer out;
        write_timestamp_text(out, c.value);
        EXPECT_EQ(text_of(out), c.text);
    }
}

TEST(csv_output, text_is_escaped_on_one_line_and_never_quoted)
{
    const struct
    {
        std::string value;
        std::string text;
        std::size_t dropped;
    } cases[] = {
        {"a,b\"c\nd", "a\\,b\\\"c\\nd", 0},
        {"\b\t\f\r\\", "\\b\\t\\f\\r\\\\", 0},
        {"\x01\x7F", "\\u0001\\u007f", 0},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\\u00e9\\ud83d\\ude00", 0},
        // Invalid sequences go with the byte at which decoding failed.
        {"a\xC3(b", "ab", 2},
        {"a\xFF", "a", 1},
        {"a\xE2\x82", "a", 2},
        {"\xED\xA0\x80x", "x", 3},
        {"\xC0\xAFz", "z", 2},
    };
    for (const auto & c : cases) {
        csv_buffer out;
        EXPECT_EQ(write_escaped_text(out, c.value.data(), c.value.size(), csv_format), c.dropped) << c.text;
        EXPECT_EQ(text_of(out), c.text);
    }
    ast::file_format_args tsv{ast::file_format::tsv, '\t', '"', '\\', true};
    csv_buffer out;
    (void)write_escaped_text(out, "a\tb,c", 5, tsv);
    EXPECT_EQ(text_of(out), "a\\tb,c");
}

// The form that names its escape character, as COPY's FORMAT [ESCAPE ...].
ast::file_format_args escaped(ast::file_format_args format)
{
    format.escape_named = true;
    return format;
}

const ast::file_format_args tsv_format{ast::file_format::tsv, '\t', '"', '\\', true};

// One value of each kind, written by a column writer bound to it.
struct one_value
{
    enum
    {
        int64,
        float64,
        time,
        string,
        blob,
    } kind;
    std::int64_t integer = 0;
    double real = 0;
    yvo_timespec_t stamp{};
    // Bytes of a string or a blob; absent: the NULL record.
    std::optional<std::string> bytes{};
};

std::string cell_of(const one_value & value, const ast::file_format_args & format, std::size_t & dropped)
{
    column_writer writer{"c", format};
    yvo_string_t text{value.bytes ? value.bytes->data() : nullptr, value.bytes ? value.bytes->size() : 0};
    yvo_blob_t blob{value.bytes ? value.bytes->data() : nullptr, value.bytes ? value.bytes->size() : 0};
    switch (value.kind) {
    case one_value::int64:
        writer.set_column(&value.integer, 1);
        break;
    case one_value::float64:
        writer.set_column(&value.real, 1);
        break;
    case one_value::time:
        writer.set_column(&value.stamp, 1);
        break;
    case one_value::string:
        writer.set_column(&text, 1);
        break;
    case one_value::blob:
        writer.set_column(&blob, 1);
        break;
    }
    csv_buffer out;
    writer.write(out, 0);
    dropped = writer.dropped_bytes();
    return text_of(out);
}

one_value text(std::string bytes)
{
    return {one_value::string, 0, 0, {}, std::move(bytes)};
}

// Each value in the quoted form that CSV readers read back (NULL cells
// empty, text as its UTF-8 bytes, quoted where it holds the delimiter, the
// quote, LF or CR) and in the escaped form of FORMAT [ESCAPE ...], for CSV,
// TSV and another quote character.
TEST(csv_output, cells_in_the_quoted_and_the_escaped_form)
{
    const ast::file_format_args single_quote{ast::file_format::csv, ',', '\'', '\\', true};
    const struct
    {
        const char * what;
        one_value value;
        const ast::file_format_args & format;
        std::string quoted;
        std::string escaped;
        std::size_t dropped = 0;
    } cases[] = {
        {"NULL int64", {one_value::int64, push_int64_null}, csv_format, "", "-9223372036854775808"},
        {"int64", {one_value::int64, -5}, csv_format, "-5", "-5"},
        {"NULL double", {one_value::float64, 0, std::nan("")}, csv_format, "", "nan"},
        {"infinity", {one_value::float64, 0, INFINITY}, csv_format, "inf", "inf"},
        {"negative infinity", {one_value::float64, 0, -INFINITY}, csv_format, "-inf", "-inf"},
        {"a sum of doubles",
         {one_value::float64, 0, 0.1 + 0.2},
         csv_format,
         "0.30000000000000004",
         "0.30000000000000004"},
        {"blanks at the start", text("  two before"), csv_format, "\"  two before\"", "  two before"},
        {"a blank at the end", text("after "), csv_format, "\"after \"", "after "},
        {"one blank", text(" "), csv_format, "\" \"", " "},
        {"a tab at the start in CSV", text("\tx"), csv_format, "\"\tx\"", "\\tx"},
        {"a blank inside", text("a b"), csv_format, "a b", "a b"},
        {"sixteen digits",
         {one_value::float64, 0, 2.0 / 3.0},
         csv_format,
         "0.6666666666666666",
         "0.6666666666666666"},
        {"NULL time", {one_value::time, 0, 0, push_timestamp_null}, csv_format, "", ""},
        {"time",
         {one_value::time, 0, 0, {-1, 500'000'000}},
         csv_format,
         "1969-12-31T23:59:59.500000000Z",
         "1969-12-31T23:59:59.500000000Z"},
        {"NULL string", {one_value::string}, csv_format, "", ""},
        {"empty string", text(""), csv_format, "", ""},
        {"NULL blob", {one_value::blob}, csv_format, "", ""},
        {"delimiter", text("a,b"), csv_format, "\"a,b\"", "a\\,b"},
        {"quotes", text("say \"hi\""), csv_format, "\"say \"\"hi\"\"\"", "say \\\"hi\\\""},
        {"line feed", text("line\nbreak"), csv_format, "\"line\nbreak\"", "line\\nbreak"},
        {"carriage return", text("cr\rend"), csv_format, "\"cr\rend\"", "cr\\rend"},
        {"CR LF", text("two\r\nlines"), csv_format, "\"two\r\nlines\"", "two\\r\\nlines"},
        {"tab in CSV", text("a\tb"), csv_format, "a\tb", "a\\tb"},
        {"tab in TSV", text("a\tb"), tsv_format, "\"a\tb\"", "a\\tb"},
        {"comma in TSV", text("a,b"), tsv_format, "a,b", "a,b"},
        {"another quote character", text("it's \"so\""), single_quote, "'it''s \"so\"'", "it\\'s \"so\""},
        {"two bytes", text("caf\xC3\xA9"), csv_format, "caf\xC3\xA9", "caf\\u00e9"},
        {"three bytes", text("\xE2\x82\xAC 5"), csv_format, "\xE2\x82\xAC 5", "\\u20ac 5"},
        {"four bytes", text("\xF0\x9F\x98\x80"), csv_format, "\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
        // A blob in its \x text form, every byte kept; quoted as text is.
        {"blob",
         {one_value::blob, 0, 0, {}, std::string{"x,\xC3\xA9"}},
         csv_format,
         "\"x,\\xC3\\xA9\"",
         "x\\,\\\\xC3\\\\xA9"},
        {"blob of bytes that are not UTF-8",
         {one_value::blob, 0, 0, {}, std::string{"\x00\xFF\\\"'~ ", 7}},
         csv_format,
         "\"\\x00\\xFF\\x5C\\x22\\x27~ \"",
         "\\\\x00\\\\xFF\\\\x5C\\\\x22\\\\x27~ "},
        {"invalid UTF-8", text("a\xFF,b"), csv_format, "\"a,b\"", "a\\,b", 1},
        // The comma goes with the byte before it, which it cut short: what
        // is written decides the quotes.
        {"invalid UTF-8 before a delimiter", text("x\xC3,y"), csv_format, "xy", "xy", 2},
        {"a string's terminating zero", text(std::string{"ab\0", 3}), csv_format, "ab", "ab"},
    };
    for (const auto & c : cases) {
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(std::string{c.what} + (escape ? ", escaped" : ", quoted"));
            std::size_t dropped = 0;
            EXPECT_EQ(cell_of(c.value, escape ? escaped(c.format) : c.format, dropped),
                      escape ? c.escaped : c.quoted);
            EXPECT_EQ(dropped, c.dropped);
        }
    }
}

TEST(csv_output, rows_and_header_from_bound_columns)
{
    const std::int64_t ints[2] = {1, -2};
    const std::string with_zero{"ab\0", 3};
    const std::string blob_zero{"cd\0", 3};
    const yvo_string_t strings[2] = {{with_zero.data(), with_zero.size()}, {nullptr, 0}};
    const yvo_blob_t blobs[2] = {{blob_zero.data(), blob_zero.size()}, {"\xFF", 1}};
    const struct
    {
        ast::file_format_args format;
        std::string text;
    } forms[] = {
        // A string loses one trailing zero byte; a blob keeps it, and every
        // other byte, in its text form.
        {escaped(csv_format), std::string("i,s,b\"\n1,ab,cd\\\\x00\n-2,,\\\\xFF\n")},
        {csv_format, std::string("i,s,\"b\"\"\"\n1,ab,cd\\x00\n-2,,\\xFF\n")},
    };
    for (const auto & form : forms) {
        std::vector<column_writer> writers;
        writers.emplace_back("i", form.format);
        writers.emplace_back("s", form.format);
        writers.emplace_back("b\"", form.format);
        writers[0].set_column(ints, 2);
        writers[1].set_column(strings, 2);
        writers[2].set_column(blobs, 2);
        csv_buffer out;
        write_header(out, writers, form.format);
        write_row(out, writers, 0, form.format);
        write_row(out, writers, 1, form.format);
        EXPECT_EQ(text_of(out), form.text);
        EXPECT_EQ(writers[2].dropped_bytes(), 0u);
        EXPECT_EQ(writers[1].dropped_bytes(), 0u);
    }
}

// A row of one column whose cell is empty is the quoted empty cell in the
// quoted form (an empty line is no row to CSV readers); in the escaped form,
// which quotes nothing, and beside other columns, it stays empty.
TEST(csv_output, a_row_of_one_empty_cell_is_a_quoted_empty_cell)
{
    const double reals[3] = {1.5, std::numeric_limits<double>::quiet_NaN(), 2.5};
    const yvo_string_t strings[3] = {{"a", 1}, {nullptr, 0}, {"", 0}};
    const struct
    {
        ast::file_format_args format;
        std::string alone;
        std::string beside;
    } forms[] = {
        {csv_format, "x\n1.5\n\"\"\n2.5\n", "x,s\n1.5,a\n,\n2.5,\n"},
        {escaped(csv_format), "x\n1.5\nnan\n2.5\n", "x,s\n1.5,a\nnan,\n2.5,\n"},
    };
    for (const auto & form : forms) {
        std::vector<column_writer> writers;
        writers.emplace_back("x", form.format);
        writers.emplace_back("s", form.format);
        writers[0].set_column(reals, 3);
        writers[1].set_column(strings, 3);
        for (const std::size_t columns : {std::size_t{1}, std::size_t{2}}) {
            const std::span<column_writer> used{writers.data(), columns};
            csv_buffer out;
            write_header(out, used, form.format);
            for (std::size_t row = 0; row < 3; ++row)
                write_row(out, used, row, form.format);
            EXPECT_EQ(text_of(out), columns == 1 ? form.alone : form.beside);
        }
    }
    std::vector<column_writer> texts;
    texts.emplace_back("s", csv_format);
    texts[0].set_column(strings, 3);
    csv_buffer out;
    for (std::size_t row = 0; row < 3; ++row)
        write_row(out, texts, row, csv_format);
    EXPECT_EQ(text_of(out), "a\n\"\"\n\"\"\n");
}

} // namespace YVO_FILE_ID

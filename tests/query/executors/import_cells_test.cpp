#include "query/executors/import_cells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::formats::arrow::array_data;

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// A text column of the given cells, as the delimited-file reader builds it.
std::shared_ptr<array_data> text_array(const std::vector<std::string> & cells)
{
    auto array = std::make_shared<array_data>();
    array->format = "u";
    array->offsets.push_back(0);
    for (const std::string & cell : cells) {
        array->values.append(cell.data(), cell.size());
        array->offsets.push_back(static_cast<std::int32_t>(array->values.size()));
    }
    array->length = static_cast<std::int64_t>(cells.size());
    return array;
}

template <typename T>
std::shared_ptr<array_data> fixed_array(const std::string & format, const std::vector<T> & values)
{
    auto array = std::make_shared<array_data>();
    array->format = format;
    array->values.append(values.data(), values.size() * sizeof(T));
    array->length = static_cast<std::int64_t>(values.size());
    return array;
}

struct converted
{
    yvo_error_t code = yvo_e_ok;
    send_buffer buffer;
    std::vector<std::string> trace;
    std::vector<std::string> sink_messages;
};

converted convert(const array_data & array, yvo_ts_column_type_t type, std::uint64_t max_errors = 100)
{
    converted out{yvo_e_ok, *make_send_buffer(type), {}, {}};
    {
        error_sink sink{max_errors, out.sink_messages};
        out.code = convert_cells(array, {2, "v", type}, out.buffer, 1, sink, out.trace);
    }
    return out;
}

// One cell of each column kind, as the table of cell conversions gives it:
// a value, "NULL" or "bad".
TEST(import_cells, text_cells_by_column_kind)
{
    const struct
    {
        std::string text;
        const char * int64;
        const char * float64;
        const char * timestamp;
    } cases[] = {
        {"  42  ", "42", "42", "bad"},
        {"42 kg", "bad", "bad", "bad"},
        {"4.2e1", "bad", "42", "bad"},
        {"-0", "0", "-0", "bad"},
        {"+5", "bad", "bad", "bad"},
        {"12abc", "bad", "bad", "bad"},
        {"1e400", "bad", "inf", "bad"},
        {"inf", "NULL", "inf", "NULL"},
        {"NA", "NULL", "NULL", "NULL"},
        {"#N/A", "NULL", "NULL", "NULL"},
        {"null.", "NULL", "NULL", "NULL"},
        {"(VOID)", "NULL", "NULL", "NULL"},
        {"-null-", "NULL", "NULL", "NULL"},
        {"-", "bad", "bad", "bad"},
        {"--", "bad", "bad", "bad"},
        {"blank", "NULL", "NULL", "NULL"},
        {"", "NULL", "NULL", "NULL"},
        {" \t ", "NULL", "NULL", "NULL"},
        {"-Infinity", "bad", "-inf", "bad"},
        {"-9223372036854775808", "NULL", "-9.223372036854776e+18", "bad"},
        // Infinities as data tools write them, a number beyond the double
        // range, and the NaNs, which are the double NULL.
        {"-inf", "NULL", "-inf", "NULL"},
        {"+inf", "NULL", "inf", "NULL"},
        {"INF", "NULL", "inf", "NULL"},
        {"Infinity", "bad", "inf", "bad"},
        {"+infinity", "bad", "inf", "bad"},
        {"-INFINITY", "bad", "-inf", "bad"},
        {"-1e400", "bad", "-inf", "bad"},
        {"1e-400", "bad", "0", "bad"},
        {"1.8e308", "bad", "inf", "bad"},
        {"nan", "NULL", "NULL", "NULL"},
        {"-nan", "NULL", "NULL", "NULL"},
        {"+nan", "NULL", "NULL", "NULL"},
        {"+", "bad", "bad", "bad"},
        {"+i", "bad", "bad", "bad"},
        {"in", "bad", "bad", "bad"},
        {"9223372036854775808", "bad", "9.223372036854776e+18", "bad"},
        {"00000000000000000000000042", "42", "42", "bad"},
        // A cell is a number only when the whole cell is one: what follows
        // a number makes the cell bad, never a shorter number.
        {"1e3x", "bad", "bad", "bad"},
        {"1.2.3", "bad", "bad", "bad"},
        {"2.5kg", "bad", "bad", "bad"},
        {"0x10", "bad", "bad", "bad"},
        {"12 34", "bad", "bad", "bad"},
        {"1,5", "bad", "bad", "bad"},
        {"7-", "bad", "bad", "bad"},
        {"infx", "bad", "bad", "bad"},
        {"+infx", "bad", "bad", "bad"},
        {"nanx", "bad", "bad", "bad"},
        {"1e5", "bad", "100000", "bad"},
        {"1.", "bad", "1", "bad"},
        {".5", "bad", "0.5", "bad"},
        {"-12", "-12", "-12", "bad"},
        {"\t-7 ", "-7", "-7", "bad"},
        {"\t-7\t", "-7", "-7", "bad"},
        {"\t2024\t", "2024", "2024", "1704067200"},
        // A '+' before a number is refused, as before an integer.
        {"+2.5", "bad", "bad", "bad"},
        {"+12", "bad", "bad", "bad"},
    };
    for (const auto & c : cases) {
        const auto array = text_array({c.text});
        const auto as_int = convert(*array, yvo_ts_column_int64);
        const std::int64_t i = std::get<0>(as_int.buffer).at(0);
        const std::string int_text = !as_int.sink_messages.empty() ? "bad"
                                     : i == int64_null             ? "NULL"
                                                                   : std::to_string(i);
        EXPECT_EQ(int_text, c.int64) << "'" << c.text << "' as int64";

        const auto as_double = convert(*array, yvo_ts_column_double);
        const double d = std::get<1>(as_double.buffer).at(0);
        char printed[40];
        std::snprintf(printed, sizeof printed, "%.16g", d);
        const std::string double_text = !as_double.sink_messages.empty() ? "bad"
                                        : std::isnan(d)                  ? "NULL"
                                                                         : printed;
        EXPECT_EQ(double_text, c.float64) << "'" << c.text << "' as double";

        const auto as_time = convert(*array, yvo_ts_column_timestamp);
        const auto & t = std::get<2>(as_time.buffer).at(0);
        const std::string time_text = !as_time.sink_messages.empty() ? "bad"
                                      : is_null_timestamp(t)         ? "NULL"
                                                                     : std::to_string(t.tv_sec);
        EXPECT_EQ(time_text, c.timestamp) << "'" << c.text << "' as timestamp";

        // Text columns keep the text as the reader gave it, blanks and
        // NULL-like words included (the CSV reader trims unquoted cells
        // itself; a quoted cell or a Parquet string is what it holds).
        const auto as_string = convert(*array, yvo_ts_column_string);
        const yvo_string_t & s = std::get<3>(as_string.buffer).at(0);
        EXPECT_EQ(std::string(s.data, s.length), c.text) << c.text;
        EXPECT_TRUE(as_string.sink_messages.empty());
    }
}

// Every NaN a cell spells is stored as the one double NULL, whatever its
// sign; an infinity keeps its sign.
TEST(import_cells, nans_are_the_double_null_and_infinities_keep_their_sign)
{
    const auto array = text_array({"nan", "-nan", "NaN", "-inf", "+inf"});
    const auto out = convert(*array, yvo_ts_column_double);
    ASSERT_EQ(out.code, yvo_e_ok);
    const auto & values = std::get<1>(out.buffer);
    for (std::size_t i = 0; i < 3; ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &values.at(i), sizeof bits);
        EXPECT_EQ(bits, 0x7FF8000000000000u) << i;
    }
    EXPECT_EQ(values.at(3), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(values.at(4), std::numeric_limits<double>::infinity());
}

TEST(import_cells, bad_cells_report_column_and_row_and_end_past_the_limit)
{
    const auto array = text_array({"1", "x", "y"});
    const auto within = convert(*array, yvo_ts_column_int64, 2);
    EXPECT_EQ(within.code, yvo_e_ok);
    EXPECT_EQ(within.sink_messages,
              (std::vector<std::string>{"[column 2, row 3] Failed to parse cell 'x'.",
                                        "[column 2, row 4] Failed to parse cell 'y'."}));
    const auto over = convert(*array, yvo_ts_column_timestamp, 1);
    EXPECT_EQ(over.code, yvo_e_invalid_argument);
    EXPECT_EQ(over.sink_messages.size(), 2u);
}

TEST(import_cells, typed_columns_and_their_nulls)
{
    auto doubles = fixed_array<double>("g", {2.9, -2.9, std::nan(""), 1e300});
    doubles->validity = {0b1111};
    const auto narrowed = convert(*doubles, yvo_ts_column_int64);
    EXPECT_EQ(std::get<0>(narrowed.buffer), (send_vector<std::int64_t>{2, -2, int64_null, int64_null}));

    auto ints = fixed_array<std::int64_t>("l", {5, 6});
    ints->validity = {0b01};
    ints->null_count = 1;
    const auto widened = convert(*ints, yvo_ts_column_double);
    EXPECT_EQ(std::get<1>(widened.buffer).at(0), 5.0);
    EXPECT_TRUE(std::isnan(std::get<1>(widened.buffer).at(1)));
    // The int64 NULL as a value (another writer's file) is NULL in a double
    // column, not -9.2e18, with its validity bits or without them. A text
    // cell is read as the double it writes (the table above).
    auto nulls = fixed_array<std::int64_t>("l", {int64_null, -int64_max, int64_null});
    const auto plain_widened = convert(*nulls, yvo_ts_column_double);
    nulls->validity = {0b111};
    const auto valid_widened = convert(*nulls, yvo_ts_column_double);
    for (const auto * out : {&plain_widened, &valid_widened}) {
        EXPECT_TRUE(std::isnan(std::get<1>(out->buffer).at(0)));
        EXPECT_EQ(std::get<1>(out->buffer).at(1), static_cast<double>(-int64_max));
        EXPECT_TRUE(std::isnan(std::get<1>(out->buffer).at(2)));
    }

    // Before 1970 the seconds are floored and the nanoseconds stay positive.
    const auto date = convert(*fixed_array<std::int64_t>("tdm", {-1, 1500}), yvo_ts_column_timestamp);
    EXPECT_EQ(std::get<2>(date.buffer).at(0).tv_sec, -1);
    EXPECT_EQ(std::get<2>(date.buffer).at(0).tv_nsec, 999'000'000);
    EXPECT_EQ(std::get<2>(date.buffer).at(1).tv_sec, 1);
    EXPECT_EQ(std::get<2>(date.buffer).at(1).tv_nsec, 500'000'000);
    const auto micro = convert(*fixed_array<std::int64_t>("tsu:UTC", {-1'500'000}), yvo_ts_column_timestamp);
    EXPECT_EQ(std::get<2>(micro.buffer).at(0).tv_sec, -2);
    EXPECT_EQ(std::get<2>(micro.buffer).at(0).tv_nsec, 500'000'000);

    // A null text cell is NULL in a text column too, and never an error.
    auto texts = text_array({"a", "b"});
    texts->validity = {0b10};
    const auto strings = convert(*texts, yvo_ts_column_blob);
    EXPECT_EQ(std::get<4>(strings.buffer).at(0).content, nullptr);
    EXPECT_EQ(std::get<4>(strings.buffer).at(1).content_length, 1u);
}

// The line after the refusal of a number type a number column does not take.
std::string number_hint(std::string_view type)
{
    return "IMPORT widens no number type: an int64 or double column reads the file's int64 and double "
           "(float64) "
           "columns and text, not '" +
           std::string{type} +
           "'; write that file column as int64 or double. Column numbers count the file's "
           "columns from 1.";
}

TEST(import_cells, unsupported_pairs_name_both_types_the_column_and_its_name)
{
    const auto int32 = fixed_array<std::int32_t>("i", {1});
    const auto out = convert(*int32, yvo_ts_column_int64);
    EXPECT_EQ(out.code, yvo_e_invalid_argument);
    EXPECT_EQ(out.trace,
              (std::vector<std::string>{"Unsupported conversion from 'int32' to 'int64' for column 2 ('v').",
                                        number_hint("int32")}));
    const auto float32 = convert(*fixed_array<float>("f", {1.5F}), yvo_ts_column_double);
    EXPECT_EQ(float32.trace,
              (std::vector<std::string>{"Unsupported conversion from 'float' to 'double' for column 2 ('v').",
                                        number_hint("float")}));
    const auto stamp = convert(*fixed_array<std::int64_t>("tsm:", {1}), yvo_ts_column_string);
    EXPECT_EQ(stamp.trace,
              std::vector<std::string>{
                  "Unsupported conversion from 'timestamp[ms]' to 'string' for column 2 ('v')."});
    EXPECT_EQ(arrow_type_text("tsn:Europe/Paris"), "timestamp[ns, tz=Europe/Paris]");
}

TEST(import_cells, unsupported_types_are_named_as_arrow_prints_them_not_by_their_format_code)
{
    const std::pair<const char *, const char *> cases[] = {
        {"d:18,3", "decimal128(18, 3)"},
        {"d:40,2,256", "decimal256(40, 2)"},
        {"d:9,0,128", "decimal128(9, 0)"},
        {"w:16", "fixed_size_binary[16]"},
        {"tDs", "duration[s]"},
        {"tDn", "duration[ns]"},
        {"tsu:", "timestamp[us]"},
        {"+l", "+l"},
    };
    for (const auto & [format, name] : cases)
        EXPECT_EQ(arrow_type_text(format), name) << format;
    const auto decimal = convert(*fixed_array<std::int64_t>("d:18,3", {1, 0}), yvo_ts_column_double);
    EXPECT_EQ(decimal.trace,
              (std::vector<std::string>{
                  "Unsupported conversion from 'decimal128(18, 3)' to 'double' for column 2 ('v').",
                  number_hint("decimal128(18, 3)")}));
}

TEST(import_cells, arrays_whose_buffers_do_not_fit_their_length_are_refused)
{
    auto broken = text_array({"abc"});
    broken->offsets.back() = 100;
    EXPECT_EQ(convert(*broken, yvo_ts_column_string).code, yvo_e_internal_local);
    auto short_values = fixed_array<std::int64_t>("l", {1});
    short_values->length = 2;
    EXPECT_EQ(convert(*short_values, yvo_ts_column_int64).code, yvo_e_internal_local);
}

// Columns long enough to be converted in many pieces side by side: the
// errors, the cell that exceeds the limit and the code are those of one
// column after another, row after row.
struct long_column
{
    std::vector<std::string> cells;
    std::vector<std::string> messages;

    // Every `every`-th cell from `from` on is bad.
    long_column(std::size_t rows, std::uint64_t position, std::size_t from, std::size_t every)
    {
        for (std::size_t r = 0; r < rows; ++r) {
            const bool bad = r >= from && (r - from) % every == 0;
            cells.push_back(bad ? "bad" + std::to_string(r) : std::to_string(r));
            // Rows are numbered from the one after row_offset (1 here).
            if (bad)
                messages.push_back("[column " + std::to_string(position) + ", row " + std::to_string(r + 2) +
                                   "] Failed to parse cell 'bad" + std::to_string(r) + "'.");
        }
    }
};

struct batch_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::vector<std::string> trace;
    std::vector<std::string> sink_messages;
};

batch_outcome convert_batch(std::span<const column_conversion> columns, std::size_t rows,
                            std::uint64_t max_errors)
{
    batch_outcome out;
    {
        error_sink sink{max_errors, out.sink_messages};
        out.code = convert_batch_cells(columns, static_cast<std::int64_t>(rows), 1, sink, out.trace);
    }
    return out;
}

TEST(import_cells, long_columns_convert_in_pieces_with_the_errors_of_one_conversion_after_another)
{
    constexpr std::size_t rows = 200'000;
    const long_column first{rows, 2, 5, 9'973};
    const long_column second{rows, 3, 70'000, 31'337};
    const auto first_array = text_array(first.cells);
    const auto second_array = text_array(second.cells);
    const auto strings = text_array(first.cells);

    const struct
    {
        std::uint64_t max_errors;
        yvo_error_t code;
        std::size_t kept_of_first;
        std::size_t kept_of_second;
    } cases[] = {
        {1'000, yvo_e_ok, first.messages.size(), second.messages.size()},
        {first.messages.size() + second.messages.size(), yvo_e_ok, first.messages.size(),
         second.messages.size()},
        // The limit ends the statement at the cell after it, whatever piece
        // of whatever column holds that cell.
        {first.messages.size() + 2, yvo_e_invalid_argument, first.messages.size(), 3},
        {7, yvo_e_invalid_argument, 8, 0},
        {0, yvo_e_invalid_argument, 1, 0},
    };
    for (const auto & c : cases) {
        send_buffer ints = *make_send_buffer(yvo_ts_column_int64);
        send_buffer reals = *make_send_buffer(yvo_ts_column_double);
        send_buffer texts = *make_send_buffer(yvo_ts_column_string);
        const column_conversion columns[] = {{first_array.get(), {2, "a", yvo_ts_column_int64}, &ints},
                                             {second_array.get(), {3, "b", yvo_ts_column_double}, &reals},
                                             {strings.get(), {4, "c", yvo_ts_column_string}, &texts}};
        const auto out = convert_batch(columns, rows, c.max_errors);
        EXPECT_EQ(out.code, c.code) << c.max_errors;
        std::vector<std::string> expected(first.messages.begin(), first.messages.begin() + c.kept_of_first);
        expected.insert(expected.end(), second.messages.begin(), second.messages.begin() + c.kept_of_second);
        EXPECT_EQ(out.sink_messages, expected) << c.max_errors;
        EXPECT_TRUE(out.trace.empty());
        if (out.code != yvo_e_ok) continue;
        const auto & as_ints = std::get<0>(ints);
        const auto & as_reals = std::get<1>(reals);
        const auto & as_texts = std::get<3>(texts);
        ASSERT_EQ(as_ints.size(), rows);
        ASSERT_EQ(as_reals.size(), rows);
        ASSERT_EQ(as_texts.size(), rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const bool bad = first.cells[r].starts_with("bad");
            ASSERT_EQ(as_ints[r], bad ? int64_null : static_cast<std::int64_t>(r)) << r;
            ASSERT_EQ(std::string(as_texts[r].data, as_texts[r].length), first.cells[r]) << r;
            if (second.cells[r].starts_with("bad"))
                ASSERT_TRUE(std::isnan(as_reals[r])) << r;
            else
                ASSERT_EQ(as_reals[r], static_cast<double>(r)) << r;
        }
    }
}

TEST(import_cells, a_column_that_cannot_convert_stops_the_batch_after_the_columns_before_it)
{
    const long_column bad_cells{100'000, 2, 3, 40'000};
    const auto texts = text_array(bad_cells.cells);
    const auto int32 = fixed_array<std::int32_t>("i", std::vector<std::int32_t>(100'000, 1));
    send_buffer before = *make_send_buffer(yvo_ts_column_int64);
    send_buffer failing = *make_send_buffer(yvo_ts_column_int64);
    send_buffer after = *make_send_buffer(yvo_ts_column_int64);
    const column_conversion columns[] = {{texts.get(), {2, "a", yvo_ts_column_int64}, &before},
                                         {int32.get(), {3, "b", yvo_ts_column_int64}, &failing},
                                         {texts.get(), {4, "c", yvo_ts_column_int64}, &after}};
    const auto out = convert_batch(columns, 100'000, 100);
    EXPECT_EQ(out.code, yvo_e_invalid_argument);
    EXPECT_EQ(out.sink_messages, bad_cells.messages);
    EXPECT_EQ(out.trace,
              (std::vector<std::string>{"Unsupported conversion from 'int32' to 'int64' for column 3 ('b').",
                                        number_hint("int32")}));
    EXPECT_TRUE(std::get<0>(after).empty()) << "the column after it is not converted";
}

TEST(import_cells, none_words)
{
    for (const char * text :
         {"", "NA", "n/a", "#N/A", "null.", "(void)", "-null-", "@nil!", "NaN", "missing", "$none"})
        EXPECT_TRUE(cell_is_none(text)) << text;
    for (const char * text : {"-", "--", "nulls", "missingx", "0", "na na", "+-"})
        EXPECT_FALSE(cell_is_none(text)) << text;
}

} // namespace YVO_FILE_ID

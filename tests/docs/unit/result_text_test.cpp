#include "error_names.hpp"
#include "result_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::docs;

yvo_point_result_t cell(yvo_query_result_value_type_t type, std::uint64_t first = 0, std::uint64_t second = 0)
{
    return {type, {first, second}};
}

std::uint64_t address(const void * p)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

TEST(docs_result_text, times_print_in_utc_with_the_digits_their_nanoseconds_need)
{
    const struct
    {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        const char * text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00Z"},
        {1'704'088'800, 0, "2024-01-01T06:00:00Z"},
        {1'709'209'800, 500'000'000, "2024-02-29T12:30:00.500Z"},
        {1'709'209'800, 1000, "2024-02-29T12:30:00.000001Z"},
        {1'709'209'800, 7, "2024-02-29T12:30:00.000000007Z"},
        {-43'200, 0, "1969-12-31T12:00:00Z"},
        {-1, 999'999'999, "1969-12-31T23:59:59.999999999Z"},
        {95'617'584'000, 0, "5000-01-01T00:00:00Z"},
    };
    for (const auto & item : cases)
        EXPECT_EQ(time_text(item.seconds, item.nanoseconds), item.text);
}

TEST(docs_result_text, every_cell_kind_has_one_text)
{
    const std::string text = "a|b\\c\nd\x01";
    const std::string bytes{"\x00\xff", 2};
    const double reals[] = {0.5, -2};
    const std::int64_t integers[] = {3};
    const yvo_string_t texts[] = {{"x", 1}, {"y|", 2}};
    const struct
    {
        yvo_point_result_t cell;
        const char * text;
    } cases[] = {
        {cell(yvo_query_result_none), "NULL"},
        {cell(yvo_query_result_double, std::bit_cast<std::uint64_t>(0.1 + 0.2)), "0.30000000000000004"},
        {cell(yvo_query_result_double, std::bit_cast<std::uint64_t>(-4.0)), "-4"},
        {cell(yvo_query_result_double, std::bit_cast<std::uint64_t>(1e20)), "1e+20"},
        {cell(yvo_query_result_double,
              std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())),
         "nan"},
        {cell(yvo_query_result_int64, static_cast<std::uint64_t>(std::int64_t{-9})), "-9"},
        {cell(yvo_query_result_count, 18'446'744'073'709'551'615u), "18446744073709551615"},
        {cell(yvo_query_result_timestamp, 86'400, 0), "1970-01-02T00:00:00Z"},
        {cell(yvo_query_result_string, address(text.data()), text.size()), "a\\|b\\\\c\\nd\\x01"},
        {cell(yvo_query_result_string, 0, 0), ""},
        {cell(yvo_query_result_blob, address(bytes.data()), bytes.size()), "0x00ff"},
        {cell(yvo_query_result_array_double, address(reals), 2), "[0.5, -2]"},
        {cell(yvo_query_result_array_int64, address(integers), 1), "[3]"},
        {cell(yvo_query_result_array_string, address(texts), 2), "[x, y\\|]"},
        {cell(yvo_query_result_array_int64, 0, 0), "[]"},
    };
    for (const auto & item : cases)
        EXPECT_EQ(cell_text(item.cell), item.text) << item.text;
}

// A header of two codes, written for the test.
struct header_file
{
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("yvo-docs-error-" + std::to_string(::getpid()) + ".h");
    header_file()
    {
        std::ofstream{path} << "#define yvo_e_ok ((yvo_error_t)0x00000000u)\n"
                               "/* yvo_e_in_a_comment ((yvo_error_t)0x1u) */\n"
                               "#define yvo_e_invalid_query ((yvo_error_t)0xC2000042u)\n";
    }
    ~header_file() { std::filesystem::remove(path); }
};

TEST(docs_result_text, outcomes_name_their_codes_and_lay_out_their_tables)
{
    const header_file header;
    const error_names names{header.path.string()};
    EXPECT_EQ(names.name(yvo_e_invalid_query), "yvo_e_invalid_query");
    EXPECT_EQ(names.name(0x1u), "0x00000001");
    EXPECT_THROW(error_names{"/nonexistent/error.h"}, std::runtime_error);

    EXPECT_EQ(outcome_text({yvo_e_ok, nullptr, {}}, names), std::vector<std::string>{"ok"});
    EXPECT_EQ(outcome_text({yvo_e_invalid_query, nullptr, "at yvo_query: one\ntwo"}, names),
              (std::vector<std::string>{"error: yvo_e_invalid_query", "message: at yvo_query: one",
                                        "message: two"}));

    yvo_string_t column_names[] = {{"k", 1}, {"value", 5}};
    yvo_point_result_t first[] = {cell(yvo_query_result_string, address("paris"), 5),
                                  cell(yvo_query_result_none)};
    yvo_point_result_t second[] = {cell(yvo_query_result_string, address("oslo"), 4),
                                   cell(yvo_query_result_double, std::bit_cast<std::uint64_t>(2.5))};
    yvo_point_result_t * rows[] = {first, second};
    const yvo_query_result_t table{column_names, 2, rows, 2, 0, {"warned", 6}};
    EXPECT_EQ(outcome_text({yvo_e_ok, &table, {}}, names),
              (std::vector<std::string>{"k      | value", "string | double", "-------+-------",
                                        "paris  | NULL", "oslo   | 2.5", "message: warned"}));

    const yvo_query_result_t empty{column_names, 2, nullptr, 0, 0, {"", 0}};
    EXPECT_EQ(outcome_text({yvo_e_ok, &empty, {}}, names),
              (std::vector<std::string>{"k | value", "- | -", "--+------"}));
}

} // namespace YVO_FILE_ID

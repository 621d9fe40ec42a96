#include "api_test_support.hpp"
#include "parquet_columns.hpp"
#include "query_table.hpp"

#include "formats/parquet/file_reader.hpp"
#include "formats/parquet/file_writer.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/zstd_streams.hpp"
#include "formats/support/malformed_parquet.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "support/bulk_reply_without_column_1.hpp"
#include "support/file_size_limit.hpp"
#include "support/replacement_calls.hpp"
#include "support/source_data.hpp"
#include "support/special_files.hpp"
#include "support/swapped_file.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::parquet_columns;
using yvo::kernel::column_type;

constexpr std::int64_t day = 86'400;

boost::asio::const_buffer column_name(std::string_view text)
{
    return {text.data(), text.size()};
}

// Table "t": x double, i int64, s string, b blob, ts timestamp; daily shards.
yvo::kernel::ts_root five_columns()
{
    yvo::kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{column_name("x"), column_type::double_, 0, {}},
                      {column_name("i"), column_type::int64, 1, {}},
                      {column_name("s"), column_type::string, 2, {}},
                      {column_name("b"), column_type::blob, 3, {}},
                      {column_name("ts"), column_type::timestamp, 4, {}}};
    return schema;
}

// A table of one column beside $timestamp; daily shards.
yvo::kernel::ts_root one_column(std::string_view name, column_type type)
{
    yvo::kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{column_name(name), type, 0, {}}};
    return schema;
}

yvo::kernel::ts_root one_int64_column(std::string_view name)
{
    return one_column(name, column_type::int64);
}

yvo::kernel::ts_root one_timestamp_column(std::string_view name)
{
    return one_column(name, column_type::timestamp);
}

// A folder of its own under the system's temporary folder, removed after.
struct scratch_folder
{
    std::filesystem::path path;

    scratch_folder() { path = yvo::test::make_temporary_folder("yvo-data"); }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string file(const std::string & name, const std::string & content) const
    {
        const auto at = path / name;
        std::ofstream{at, std::ios::binary} << content;
        return at.string();
    }
};

std::string read_file(const std::string & path)
{
    std::ifstream in{path, std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct outcome
{
    yvo_error_t code = yvo_e_ok;
    // The result's text (error or messages of a successful statement).
    std::string text;
};

struct data_cluster
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    open_handle handle;

    data_cluster()
    {
        nodes.tables().put("t", five_columns());
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }

    outcome query(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        outcome out;
        out.code = yvo_query(handle, text.c_str(), &result);
        if (result != nullptr) {
            out.text.assign(result->error_message.data, result->error_message.length);
            yvo_release(handle, result);
        }
        return out;
    }

    std::vector<yvo::test_node::pushed_row> rows(const std::string & table = "t")
    {
        std::vector<yvo::test_node::pushed_row> all;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const auto part = nodes.pushes(n).rows(table);
            all.insert(all.end(), part.begin(), part.end());
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        return all;
    }

    // Push messages received over all nodes, by number.
    std::map<std::uint16_t, std::size_t> pushes_received()
    {
        std::map<std::uint16_t, std::size_t> all;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (const auto & [number, count] : nodes.pushes(n).received())
                all[number] += count;
        return all;
    }

    std::size_t push_count()
    {
        std::size_t count = 0;
        for (const auto & [number, n] : pushes_received())
            count += n;
        return count;
    }
};

double double_of(const std::string & bits)
{
    const std::int64_t pattern = std::stoll(bits);
    double value = 0;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
}

// --- INSERT ---------------------------------------------------------------

TEST(data_statements, insert_writes_one_transactional_push_read_back_exactly)
{
    data_cluster c;
    const outcome out = c.query("INSERT INTO t ($timestamp, x, i, s) VALUES (2024, 1, 7/2, 'abc')");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text << last_error(c.handle).second;
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].time_ns, 1'704'067'200LL * 1'000'000'000);
    EXPECT_EQ(double_of(rows[0].cells.at("x")), 1.0);
    EXPECT_EQ(rows[0].cells.at("i"), "3");
    EXPECT_EQ(rows[0].cells.at("s"), "abc");
    EXPECT_EQ(c.push_count(), 1u);
}

TEST(data_statements, insert_divisions_that_cannot_be_computed_store_the_int64_null)
{
    data_cluster c;
    ASSERT_EQ(
        c.query("INSERT INTO t ($timestamp, i) VALUES (2024, 7/0), (2025, -9223372036854775807 - 1 / -1)")
            .code,
        yvo_e_ok);
    ASSERT_EQ(c.query("INSERT INTO t ($timestamp, i) VALUES (2026, (-9223372036854775807 - 1) / -1)").code,
              yvo_e_ok);
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells.at("i"), "-9223372036854775808");
    EXPECT_EQ(rows[2].cells.at("i"), "-9223372036854775808");
}

#define QUOTED_TIME_HINT                                                                                     \
    "Hint: a time in quotes is written with its time of day, as in '2024-01-03 00:00:00'; a date alone is "  \
    "written 2024-01-03 or DATE '2024-01-03'."

TEST(data_statements, insert_refusals_write_nothing)
{
    const struct
    {
        const char * text;
        yvo_error_t code;
        const char * message;
    } cases[] = {
        {"INSERT INTO t ($timestamp, x) VALUES (999, 1)", yvo_e_incompatible_type, nullptr},
        {"INSERT INTO t ($timestamp, x) VALUES (10000, 1)", yvo_e_incompatible_type, nullptr},
        {"INSERT INTO t ($timestamp, x) VALUES (NULL, 1)", yvo_e_incompatible_type, nullptr},
        {"INSERT INTO t ($timestamp, x) VALUES (2024, 1), (2025, 'text')", yvo_e_incompatible_type,
         "Cannot store the string 'text' in the double column 'x'."},
        {"INSERT INTO t ($timestamp, s) VALUES (2024, 3)", yvo_e_incompatible_type,
         "Cannot store the integer 3 in the string column 's'."},
        // A quoted date or ISO text is a string, never read as a time.
        {"INSERT INTO t ($timestamp, x) VALUES ('2024-01-03', 1)", yvo_e_incompatible_type,
         "Cannot store the string '2024-01-03' in the timestamp column '$timestamp'.\n" QUOTED_TIME_HINT},
        {"INSERT INTO t ($timestamp, ts) VALUES (2024, '2024-01-03T10:00:00')", yvo_e_incompatible_type,
         "Cannot store the string '2024-01-03T10:00:00' in the timestamp column 'ts'.\n" QUOTED_TIME_HINT},
        {"INSERT INTO t ($timestamp, i) VALUES (2024, 1.5)", yvo_e_incompatible_type,
         "Cannot store the double 1.5 in the int64 column 'i'."},
        {"INSERT INTO t ($timestamp) VALUES (2024)", yvo_e_invalid_query,
         "At least one column must be specified (apart from $timestamp)."},
        {"INSERT INTO t (x) VALUES (1)", yvo_e_invalid_query, "Missing required $timestamp column."},
        {"INSERT INTO t ($timestamp, x) VALUES (2024, 1 + i)", yvo_e_invalid_query,
         "Got unsupported identifier 'i' for column x."},
        {"INSERT INTO t ($timestamp, x) VALUES (2024, -sum(i))", yvo_e_invalid_query,
         "Got unsupported function 'sum(i)' for column x."},
        {"INSERT INTO t ($timestamp, nope) VALUES (2024, 1)", yvo_e_column_not_found,
         "Could not find column 'nope'."},
    };
    for (const auto & item : cases) {
        data_cluster c;
        const outcome out = c.query(item.text);
        EXPECT_EQ(out.code, item.code) << item.text << ": " << out.text;
        if (item.message != nullptr) {
            EXPECT_EQ(out.text, item.message) << item.text;
        }
        EXPECT_TRUE(c.rows().empty()) << item.text;
    }
}
#undef QUOTED_TIME_HINT

TEST(data_statements, insert_nulls_take_each_kind_null_and_repeated_strings_are_kept_once)
{
    data_cluster c;
    ASSERT_EQ(
        c.query("INSERT INTO t ($timestamp, x, i, s, b, ts) VALUES (2024, NULL, NULL, NULL, NULL, NULL), "
                "(2025, TRUE, FALSE, '', 'bytes', 2024-01-02T03:04:05)")
            .code,
        yvo_e_ok);
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(std::isnan(double_of(rows[0].cells.at("x"))));
    EXPECT_EQ(rows[0].cells.at("i"), "-9223372036854775808");
    EXPECT_EQ(double_of(rows[1].cells.at("x")), 1.0);
    EXPECT_EQ(rows[1].cells.at("i"), "0");
    EXPECT_EQ(rows[1].cells.at("b"), "bytes");
    EXPECT_EQ(rows[1].cells.at("ts"), "1704164645.0");
}

// The quoted form the language reads as a time, in a column and as the row's
// time, gives the time it says.
TEST(data_statements, insert_of_a_quoted_sql_time_stores_that_time)
{
    data_cluster c;
    ASSERT_EQ(
        c.query(
             "INSERT INTO t ($timestamp, ts, i) VALUES ('2024-01-02 03:04:05.5', '1969-12-31 23:59:59', 1)")
            .code,
        yvo_e_ok);
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].time_ns, 1'704'164'645LL * 1'000'000'000 + 500'000'000);
    EXPECT_EQ(rows[0].cells.at("ts"), "-1.0");
}

// --- PUT ------------------------------------------------------------------

TEST(data_statements, put_creates_single_value_entries_of_the_exact_kind)
{
    data_cluster c;
    ASSERT_EQ(c.query("PUT INTEGER e 42").code, yvo_e_ok);
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_get(c.handle, "e", &value), yvo_e_ok);
    EXPECT_EQ(value, 42);
    ASSERT_EQ(c.query("PUT BLOB bl 'x y'").code, yvo_e_ok);
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "bl", &content, &size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "x y");
    yvo_release(c.handle, content);

    EXPECT_EQ(c.query("PUT DOUBLE d 2").code, yvo_e_ok);
    EXPECT_EQ(c.query("PUT INTEGER e 43").code, yvo_e_alias_already_exists);
}

TEST(data_statements, put_applies_the_alias_checks_of_the_entry_functions)
{
    data_cluster c;
    EXPECT_EQ(c.query("PUT INTEGER \"..internal\" 1").code, yvo_e_reserved_alias);
    EXPECT_EQ(c.query("PUT INTEGER " + std::string(1025, 'a') + " 1").code, yvo_e_alias_too_long);
    EXPECT_EQ(c.query("PUT INTEGER " + std::string(1024, 'a') + " 1").code, yvo_e_ok);
}

// --- IMPORT ---------------------------------------------------------------

TEST(data_statements, import_refusals_before_the_file_is_read)
{
    data_cluster c;
    scratch_folder folder;
    const std::string good = folder.file("good.csv", "$timestamp,x,i,s,b,ts\n");
    const std::string header_ab = folder.file("ab.csv", "a,b\n1,2\n");
    const std::string repeated = folder.file("rep.csv", "$timestamp,x,x,s,b,ts\n");
    const std::string extra = folder.file("extra.csv", "$timestamp,x,i,s,b,ts,extra\n");
    const struct
    {
        std::string text;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        {"IMPORT INTO t FILES (uris = ['" + good + "', '" + good + "'])", yvo_e_not_implemented,
         "Expected exactly one URI."},
        {"IMPORT INTO t FILES (uris = ['/nope.csv'])", yvo_e_invalid_argument,
         "File '/nope.csv' does not exist."},
        {"IMPORT INTO t FILES (uris = ['" + header_ab + "'])", yvo_e_invalid_argument,
         "Could not find column '$timestamp'.\nThe file has no column '$timestamp'; its columns are: a, b."},
        {"IMPORT INTO t FILES (uris = ['" + repeated + "'])", yvo_e_invalid_argument,
         "Could not find column 'i'.\nThe file has no column 'i'; its columns are: $timestamp, x, x, s, b, "
         "ts."},
        {"IMPORT INTO t FILES (uris = ['" + extra + "'])", yvo_e_invalid_argument,
         "Could not find column 'extra'.\nThe table has no column 'extra'; its columns are: b, i, s, ts, x."},
        {"IMPORT INTO t FILES (uris = ['" + good + "'], PUSH_MODE = transactional)", yvo_e_invalid_argument,
         "Transactional IMPORT push mode is not supported. Use FAST or ASYNC instead."},
        {"IMPORT INTO t FILES (uris = ['" + good + "'], PUSH_MODE = truncate)", yvo_e_invalid_argument,
         "Truncate IMPORT push mode is not supported. Use FAST or ASYNC instead."},
    };
    for (const auto & item : cases) {
        const outcome out = c.query(item.text);
        EXPECT_EQ(out.code, item.code) << item.text << ": " << out.text;
        EXPECT_EQ(out.text, item.message) << item.text;
    }
    EXPECT_TRUE(c.rows().empty());
}

// A Parquet file IMPORTed without format = PARQUET is refused with the code
// of a file whose header the table does not match, by a message that names
// the file and the fix; a header of binary bytes that is no Parquet is shown
// with those bytes escaped. Either way the message holds text alone.
TEST(data_statements, import_of_binary_as_text_names_the_file_and_prints_no_raw_bytes)
{
    data_cluster c;
    scratch_folder folder;
    parquet_columns file;
    file.add<std::int64_t>("$timestamp", "tsn:", {1'704'067'200'000'000'005});
    file.add<double>("x", "g", {0.5});
    file.add<std::int64_t>("i", "l", {7});
    file.add_text("s", {"one"});
    file.add_text("b", {"bytes"});
    file.add<std::int64_t>("ts", "tsm:", {-1});
    const std::string parquet = file.write(folder.path, "typed.parquet");
    const std::string binary = folder.file("binary.csv", std::string{"\x1F\x8B\x08\x00\x7F,\xFF\n", 8});
    const struct
    {
        std::string path;
        std::string message;
    } cases[] = {
        {parquet,
         "Failed to initialize file reader for '" + parquet +
             "'.\nThe file begins as a Parquet file does (PAR1), not as delimited text: read it with "
             "format = PARQUET (FILES (uris = ['" +
             parquet + "'], format = PARQUET))."},
        {binary, "Could not find column '$timestamp'.\nThe file has no column '$timestamp'; its columns are: "
                 "\\31\\139\\8\\0\\127, \\255."},
    };
    for (const auto & item : cases) {
        const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + item.path + "'])");
        EXPECT_EQ(out.code, yvo_e_invalid_argument) << out.text;
        EXPECT_EQ(out.text, item.message);
        EXPECT_TRUE(std::all_of(out.text.begin(), out.text.end(), [](char ch) {
            return ch == '\n' || (ch >= 0x20 && ch <= 0x7E);
        })) << out.text;
    }
    EXPECT_TRUE(c.rows().empty());
}

// A file that cannot be read on ends the statement with the reader's code,
// in the result and in the last error, and says at which row and column.
TEST(data_statements, import_of_a_file_that_cannot_be_read_on_says_where)
{
    data_cluster c;
    scratch_folder folder;
    const std::string header = "$timestamp,x,i,s,b,ts\n";
    const std::string row = "2024-01-01T00:00:00,1.5,2,s,b,2024-01-01T00:00:00\n";
    const struct
    {
        std::string content;
        std::string message;
    } cases[] = {
        {header + row + "2024-01-01T00:00:01,1.5,2,\"never closed,b,2024-01-01T00:00:00\n",
         "[column 4, row 3] Unclosed quote: the file ends inside this quoted cell."},
        {header + row + row + "2024-01-01T00:00:01,1.5,2,s,\xE3\x28,2024-01-01T00:00:00\n",
         "[column 5, row 4] Invalid UTF-8 text."},
    };
    for (const auto & item : cases) {
        const std::string path = folder.file("bad.csv", item.content);
        const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'])");
        EXPECT_EQ(out.code, yvo_e_internal_local) << out.text;
        EXPECT_EQ(out.text, item.message);
        EXPECT_EQ(last_error(c.handle).second,
                  "at yvo_query: A local internal error occurred.\n" + item.message);
    }
}

TEST(data_statements, import_reports_bad_cells_column_by_column_and_keeps_the_rows)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = folder.file("cells.csv", "$timestamp,x,i,s,b,ts\n"
                                                      "2024-01-01T00:00:01,1.5,abc,s1,b1,2024\n"
                                                      "2024-01-01T00:00:02,x,42 kg,s2,b2,\n");
    const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], MAX_ERRORS = 10)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    // A number with more after it is a bad cell, never the number at its
    // front.
    EXPECT_EQ(out.text, "[column 2, row 3] Failed to parse cell 'x'.\n[column 3, row 2] Failed to parse cell "
                        "'abc'.\n[column 3, row 3] Failed to parse cell '42 kg'.");
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(double_of(rows[0].cells.at("x")), 1.5);
    EXPECT_EQ(rows[0].cells.at("i"), "-9223372036854775808");
    EXPECT_TRUE(std::isnan(double_of(rows[1].cells.at("x"))));
    EXPECT_EQ(rows[1].cells.at("i"), "-9223372036854775808");
    EXPECT_EQ(rows[1].cells.at("s"), "s2");
}

// Times as databases and data tools write them (a space between date and
// time, fractions, zones) are the times they say, in CSV and TSV alike; a
// cell with more than a time, or a time off the clock or the calendar, is a
// bad cell of its row and column, never a time cut short.
TEST(data_statements, import_reads_the_times_data_tools_write_and_refuses_the_rest)
{
    for (const char separator : {',', '\t'}) {
        data_cluster c;
        scratch_folder folder;
        std::string text = "$timestamp,x,i,s,b,ts\n"
                           "2024-06-01 12:34:56,1,1,a,b,2024-06-01 01:01:11.001234+00\n"
                           "2024-06-01 13:00:00.250,2,2,a,b,1969-12-31 23:59:59.5\n"
                           "2024-06-01 14:00:00+02:00,3,3,a,b,2024-02-29T23:30:00-01:00\n"
                           "2024-06-01 12:34:56 junk,4,4,a,b,\n"
                           "2024-06-01T25:00,5,5,a,b,\n"
                           "2024-06-01T15:00:00.123456789Z,6,6,a,b,2024-02-30\n";
        std::replace(text.begin(), text.end(), ',', separator);
        const std::string path = folder.file(separator == ',' ? "times.csv" : "times.tsv", text);
        const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "']" +
                                    (separator == ',' ? "" : ", format = TSV") + ", MAX_ERRORS = 10)");
        ASSERT_EQ(out.code, yvo_e_ok) << out.text;
        EXPECT_EQ(out.text, "[column 1, row 5] Failed to parse cell '2024-06-01 12:34:56 junk'.\n"
                            "[column 1, row 6] Failed to parse cell '2024-06-01T25:00'.\n"
                            "[column 6, row 7] Failed to parse cell '2024-02-30'.\n"
                            "[column 1, row 5] $timestamp cannot be null.\n"
                            "[column 1, row 6] $timestamp cannot be null.");
        const auto rows = c.rows();
        ASSERT_EQ(rows.size(), 4u);
        const std::int64_t june1 = 1'717'200'000;
        const std::int64_t ns = 1'000'000'000;
        EXPECT_EQ(rows[0].time_ns, (june1 + 12 * 3600) * ns);
        EXPECT_EQ(rows[0].cells.at("i"), "3");
        EXPECT_EQ(rows[0].cells.at("ts"), "1709253000.0");
        EXPECT_EQ(rows[1].time_ns, 1'717'245'296 * ns);
        EXPECT_EQ(rows[1].cells.at("ts"), "1717203671.1234000");
        EXPECT_EQ(rows[2].time_ns, (june1 + 13 * 3600) * ns + 250'000'000);
        EXPECT_EQ(rows[2].cells.at("ts"), "-1.500000000");
        EXPECT_EQ(rows[3].time_ns, (june1 + 15 * 3600) * ns + 123'456'789);
        EXPECT_EQ(rows[3].cells.at("i"), "6");
    }
}

// A DOUBLE cell holding an infinity, as data tools write one (any case,
// with a sign or none), or a number beyond the double range, is an
// infinity; NaN and the words for no value are NULL; an INT64 cell holding
// the smallest int64 is NULL. CSV and TSV alike.
TEST(data_statements, import_reads_infinities_and_keeps_the_words_for_no_value_null)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::string null_bits = std::to_string(0x7FF8000000000000);
    const struct
    {
        std::string x;
        std::string i;
        std::optional<double> stored_x; // none: the double NULL
        std::string stored_i;
    } cases[] = {
        {"inf", "1", inf, "1"},
        {"-inf", "2", -inf, "2"},
        {"Infinity", "3", inf, "3"},
        {"+inf", "4", inf, "4"},
        {"-INFINITY", "5", -inf, "5"},
        {"+Infinity", "6", inf, "6"},
        {"1e400", "7", inf, "7"},
        {"-1e400", "8", -inf, "8"},
        {"1e-400", "9", 0.0, "9"},
        {"nan", "-9223372036854775808", std::nullopt, "-9223372036854775808"},
        {"-nan", "NULL", std::nullopt, "-9223372036854775808"},
        {"NA", "", std::nullopt, "-9223372036854775808"},
        {"", "n/a", std::nullopt, "-9223372036854775808"},
        {"#N/A", "-inf", std::nullopt, "-9223372036854775808"},
    };
    for (const char separator : {',', '\t'}) {
        data_cluster c;
        scratch_folder folder;
        std::string text = "$timestamp,x,i,s,b,ts\n";
        for (std::size_t r = 0; r < std::size(cases); ++r)
            text += "2024-01-01T00:00:0" + std::to_string(r % 10) + (r < 10 ? "" : ".5") + "," + cases[r].x +
                    "," + cases[r].i + ",s,b,\n";
        std::replace(text.begin(), text.end(), ',', separator);
        const std::string path = folder.file(separator == ',' ? "infinities.csv" : "infinities.tsv", text);
        const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "']" +
                                    (separator == ',' ? "" : ", format = TSV") + ")");
        ASSERT_EQ(out.code, yvo_e_ok) << out.text;
        EXPECT_EQ(out.text, "");
        const auto rows = c.rows();
        ASSERT_EQ(rows.size(), std::size(cases));
        for (std::size_t r = 0; r < std::size(cases); ++r) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto & found) {
                return found.time_ns == (1'704'067'200 + static_cast<std::int64_t>(r % 10)) * 1'000'000'000 +
                                            (r < 10 ? 0 : 500'000'000);
            });
            ASSERT_NE(row, rows.end()) << r;
            if (cases[r].stored_x)
                EXPECT_EQ(double_of(row->cells.at("x")), *cases[r].stored_x) << separator << cases[r].x;
            else
                EXPECT_EQ(row->cells.at("x"), null_bits) << separator << cases[r].x;
            EXPECT_EQ(row->cells.at("i"), cases[r].stored_i) << separator << cases[r].i;
        }
    }
}

// Monthly readings from 1958-03 on, as a public CO2 file holds them: a
// table holds times from 1970 on, so the rows before are bad rows, each
// named with its time. MAX_ERRORS 0 refuses the file at its first row and
// stores nothing; a limit that takes them stores the later rows only, which
// a SELECT without IN then reads whole.
TEST(data_statements, import_refuses_rows_before_1970_as_bad_rows)
{
    std::string text = "$timestamp,co2\n";
    std::size_t before_1970 = 0;
    std::size_t rows_in_file = 0;
    for (int year = 1958; year <= 1971; ++year)
        for (int month = year == 1958 ? 3 : 1; month <= 12; ++month) {
            text += fmt::format("{}-{:02d}-01,{}\n", year, month, 315.0 + (year - 1958) + month / 10.0);
            before_1970 += year < 1970 ? 1 : 0;
            ++rows_in_file;
        }
    ASSERT_EQ(before_1970, 142u);
    const auto co2_table = [] {
        yvo::kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{365 * day * 1000};
        schema.columns = {{column_name("co2"), column_type::double_, 0, {}}};
        return schema;
    };
    const std::string first_refusal = "[column 1, row 2] $timestamp 1958-03-01T00:00:00Z is before "
                                      "1970-01-01: a table holds times from 1970 on.";
    {
        data_cluster c;
        c.nodes.tables().put("co2", co2_table());
        scratch_folder folder;
        const std::string path = folder.file("co2.csv", text);
        const outcome out = c.query("IMPORT INTO co2 FILES (uris = ['" + path + "'])");
        EXPECT_EQ(out.code, yvo_e_invalid_argument);
        EXPECT_EQ(out.text, first_refusal);
        EXPECT_EQ(last_error(c.handle).second, "at yvo_query: The argument is invalid.\n" + first_refusal);
        EXPECT_TRUE(c.rows("co2").empty());
    }
    data_cluster c;
    c.nodes.tables().put("co2", co2_table());
    scratch_folder folder;
    const std::string path = folder.file("co2.csv", text);
    const outcome out = c.query("IMPORT INTO co2 FILES (uris = ['" + path + "'], MAX_ERRORS = 200)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    std::vector<std::string> messages;
    for (std::string_view rest = out.text; !rest.empty();) {
        const auto end = rest.find('\n');
        messages.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    ASSERT_EQ(messages.size(), before_1970);
    EXPECT_EQ(messages.front(), first_refusal);
    EXPECT_EQ(messages.back(),
              "[column 1, row 143] $timestamp 1969-12-01T00:00:00Z is before 1970-01-01: a table "
              "holds times from 1970 on.");
    const auto rows = c.rows("co2");
    ASSERT_EQ(rows.size(), rows_in_file - before_1970);
    EXPECT_EQ(rows.front().time_ns, 0);
    EXPECT_EQ(double_of(rows.front().cells.at("co2")), 315.0 + 12 + 0.1);
    const auto counted = yvo::api::test_support::run_query(c.handle, "SELECT count(co2) FROM co2");
    ASSERT_EQ(counted.code, yvo_e_ok) << counted.message;
    EXPECT_EQ(counted.rows,
              (std::vector<std::vector<std::string>>{{std::to_string(rows_in_file - before_1970)}}));
}

TEST(data_statements, import_without_max_errors_ends_at_the_first_bad_cell)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = folder.file("bad.csv", "$timestamp,x,i,s,b,ts\n2024,+5,1,a,b,\n");
    const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'])");
    EXPECT_EQ(out.code, yvo_e_invalid_argument);
    EXPECT_EQ(out.text, "[column 2, row 2] Failed to parse cell '+5'.");
    EXPECT_TRUE(c.rows().empty());
}

TEST(data_statements, import_drops_rows_without_time_and_reports_short_rows)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = folder.file("gaps.csv", "$timestamp,x,i,s,b,ts\n"
                                                     "2024-01-01,1,1,a,b,\n"
                                                     "NA,2,2,a,b,\n"
                                                     "2024-01-02,3\n"
                                                     "2024-01-03,4,4,a,b,\n");
    const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], MAX_ERRORS = 5)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    EXPECT_EQ(out.text, "[row 4] Not enough cells.\n[column 1, row 3] $timestamp cannot be null.");
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells.at("i"), "4");
}

TEST(data_statements, import_of_a_sorted_file_pushes_once_per_shard_window_with_the_mode_flags)
{
    for (const char * mode : {"fast", "async"}) {
        data_cluster c;
        scratch_folder folder;
        // Three days, one row an hour, in order; a batch a few rows long so
        // that the windows close between batches.
        std::string text = "$timestamp,x,i,s,b,ts\n";
        for (int hour = 0; hour < 72; ++hour)
            text += "2024-01-0" + std::to_string(1 + hour / 24) + "T" + (hour % 24 < 10 ? "0" : "") +
                    std::to_string(hour % 24) + ":00:00," + std::to_string(hour) + "," +
                    std::to_string(hour) + ",s,b,\n";
        const std::string path = folder.file("sorted.csv", text);
        const outcome out =
            c.query("IMPORT INTO t FILES (uris = ['" + path + "'], PUSH_MODE = " + mode + ")");
        ASSERT_EQ(out.code, yvo_e_ok) << mode << ": " << out.text;
        for (int wait = 0; wait < 200 && c.rows().size() < 72; ++wait)
            ::usleep(10'000);
        const auto rows = c.rows();
        ASSERT_EQ(rows.size(), 72u) << mode;
        EXPECT_EQ(rows[71].cells.at("i"), "71");
    }
}

TEST(data_statements, import_of_a_parquet_file_with_typed_columns)
{
    data_cluster c;
    scratch_folder folder;
    parquet_columns file;
    file.add<std::int64_t>("$timestamp", "tsn:", {1'704'067'200'000'000'005, 1'704'153'600'000'000'000});
    file.add<double>("x", "g", {0.5, -1});
    file.add<std::int64_t>("i", "l", {7, 8});
    file.add_text("s", {"one", "two"});
    file.add_text("b", {"bytes", ""});
    file.add<std::int64_t>("ts", "tsm:", {-1, 1500});
    const std::string path = file.write(folder.path, "typed.parquet");
    const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time_ns, 1'704'067'200'000'000'005);
    EXPECT_EQ(double_of(rows[0].cells.at("x")), 0.5);
    EXPECT_EQ(rows[0].cells.at("i"), "7");
    EXPECT_EQ(rows[0].cells.at("s"), "one");
    EXPECT_EQ(rows[0].cells.at("ts"), "-1.999000000");
    EXPECT_EQ(rows[1].cells.at("ts"), "1.500000000");
}

// A Parquet double keeps its infinities; its nulls are the double NULL.
TEST(data_statements, import_of_a_parquet_file_keeps_its_infinities)
{
    data_cluster c;
    scratch_folder folder;
    constexpr double inf = std::numeric_limits<double>::infinity();
    parquet_columns file;
    file.add_three_row_times();
    file.add<double>("x", "g", {inf, -inf, 2.5});
    file.add<std::int64_t>("i", "l", {1, 2, 3});
    file.add_text("s", {"a", "b", "c"});
    file.add_text("b", {"a", "b", "c"});
    file.add<std::int64_t>("ts", "tsm:", {0, 0, 0});
    file.arrays[1]->validity = {0b011};
    file.arrays[1]->null_count = 1;
    const std::string path = file.write(folder.path, "infinities.parquet");
    const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(double_of(rows[0].cells.at("x")), inf);
    EXPECT_EQ(double_of(rows[1].cells.at("x")), -inf);
    EXPECT_EQ(rows[2].cells.at("x"), std::to_string(0x7FF8000000000000)) << "the double NULL";
}

// Damages the first page of a column chunk of a Snappy file written by our
// Parquet module: the page's stated length, far too long.
void damage_first_page(const std::string & path, std::size_t group, std::size_t column)
{
    std::string bytes = read_file(path);
    {
        const yvo::formats::parquet::file_reader reader{yvo::formats::parquet::open_file_source(path)};
        const auto at = static_cast<std::size_t>(
            reader.metadata().row_groups.at(group).columns.at(column).meta_data->data_page_offset);
        std::size_t header_size = 0;
        yvo::formats::parquet::decode_page_header(
            {reinterpret_cast<const std::uint8_t *>(bytes.data()) + at, bytes.size() - at}, header_size);
        bytes[at + header_size] = static_cast<char>(0xFF);
    }
    std::ofstream{path, std::ios::binary | std::ios::trunc} << bytes;
}

// A Parquet file read in row groups of two rows, one row every 8 hours:
// the daily windows close after the second and the fourth group, the rows
// of the fifth and sixth wait for the end of the file.
parquet_columns rows_every_eight_hours(std::int64_t rows)
{
    parquet_columns file;
    std::vector<std::int64_t> times;
    std::vector<double> xs;
    std::vector<std::int64_t> is;
    std::vector<std::string> texts;
    for (std::int64_t r = 0; r < rows; ++r) {
        times.push_back((1'704'067'200 + r * 8 * 3600) * 1'000'000'000);
        xs.push_back(static_cast<double>(r) / 2);
        is.push_back(r);
        texts.push_back("row " + std::to_string(r));
    }
    file.add<std::int64_t>("$timestamp", "tsn:", times);
    file.add<double>("x", "g", xs);
    file.add<std::int64_t>("i", "l", is);
    file.add_text("s", texts);
    file.add_text("b", texts);
    file.add<std::int64_t>("ts", "tsm:", is);
    return file;
}

// The last row group of a Parquet file does not decode: the statement ends
// with the reader's code and says where, the windows pushed before stay
// stored and the rows of the window still open are not; the same with one
// pool thread as with the machine's.
TEST(data_statements, import_of_a_parquet_file_damaged_in_its_last_group_keeps_the_windows_pushed_before)
{
    for (const int threads : {1, 0}) {
        std::optional<tbb::global_control> pool;
        if (threads == 1) pool.emplace(tbb::global_control::max_allowed_parallelism, 1);
        yvo::formats::parquet::writer_options options;
        options.row_group_rows = 2;
        const parquet_columns file = rows_every_eight_hours(12);
        {
            data_cluster c;
            scratch_folder folder;
            const std::string path = file.write(folder.path, "whole.parquet", options);
            const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
            ASSERT_EQ(out.code, yvo_e_ok) << threads << ": " << out.text;
            auto rows = c.rows();
            ASSERT_EQ(rows.size(), 12u) << threads;
            std::sort(rows.begin(), rows.end(),
                      [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
            for (std::size_t r = 0; r < rows.size(); ++r)
                EXPECT_EQ(rows[r].cells.at("s"), "row " + std::to_string(r)) << threads;
        }
        data_cluster c;
        scratch_folder folder;
        const std::string path = file.write(folder.path, "damaged.parquet", options);
        ASSERT_EQ(yvo::formats::parquet::file_reader{yvo::formats::parquet::open_file_source(path)}
                      .metadata()
                      .row_groups.size(),
                  6u);
        damage_first_page(path, 5, 3);
        const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
        EXPECT_EQ(out.code, yvo_e_internal_local) << threads << ": " << out.text;
        EXPECT_TRUE(
            out.text.starts_with("Failed to read '" + path + "': Row group 6, column 4 ('s'): page 1: "))
            << threads << ": " << out.text;
        auto rows = c.rows();
        std::sort(rows.begin(), rows.end(),
                  [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        ASSERT_EQ(rows.size(), 8u) << threads;
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(rows[r].cells.at("i"), std::to_string(r)) << threads;
    }
}

// A ZSTD page damaged in one bit so that libzstd still decodes it to its
// stated size while a Huffman or FSE stream of it no longer ends with its
// last code: the IMPORT is refused naming the page, and stores nothing.
TEST(data_statements, import_of_a_zstd_page_whose_streams_do_not_end_exactly_stores_nothing)
{
    namespace pq = yvo::formats::parquet;
    pq::writer_options options;
    options.compression = pq::codec::zstd;
    data_cluster c;
    scratch_folder folder;
    const std::string path = rows_every_eight_hours(2000).write(folder.path, "damaged.parquet", options);
    std::string bytes = read_file(path);
    auto * const file = reinterpret_cast<std::uint8_t *>(bytes.data());
    std::size_t header_size = 0;
    std::size_t at = 0;
    pq::page_header header;
    {
        const pq::file_reader reader{pq::open_file_source(path)};
        ASSERT_EQ(reader.metadata().row_groups.size(), 1u);
        at = static_cast<std::size_t>(
            reader.metadata().row_groups[0].columns.at(3).meta_data->data_page_offset);
        header = pq::decode_page_header({file + at, bytes.size() - at}, header_size);
    }
    const std::span<std::uint8_t> body{file + at + header_size,
                                       static_cast<std::size_t>(header.compressed_page_size)};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(header.uncompressed_page_size));
    bool damaged = false;
    for (std::size_t bit = 0; bit < 8 * body.size() && !damaged; ++bit) {
        body[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        damaged = ZSTD_decompress(out.data(), out.size(), body.data(), body.size()) == out.size() &&
                  !pq::zstd_streams_end_exactly(body);
        if (!damaged) body[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    ASSERT_TRUE(damaged);
    std::ofstream{path, std::ios::binary | std::ios::trunc} << bytes;
    const outcome refused = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
    EXPECT_EQ(refused.code, yvo_e_internal_local) << refused.text;
    EXPECT_EQ(refused.text,
              "Failed to read '" + path +
                  "': Row group 1, column 4 ('s'): page 1: Parquet page is damaged: a Huffman or "
                  "FSE stream of its ZSTD frame does not end exactly with its last code")
        << refused.text;
    EXPECT_TRUE(c.rows().empty());
}

// A Parquet text column bound for a number is read by the rules of a CSV
// cell: a number only when the whole text is one.
TEST(data_statements, import_of_parquet_text_into_number_columns_reads_whole_numbers_only)
{
    data_cluster c;
    scratch_folder folder;
    parquet_columns file;
    file.add_three_row_times();
    file.add_text("x", {"1e3x", "2.5", "1.2.3"});
    file.add_text("i", {"12abc", "-7", "0x10"});
    file.add_text("s", {"a", "b", "c"});
    file.add_text("b", {"a", "b", "c"});
    file.add<std::int64_t>("ts", "tsm:", {0, 0, 0});
    const std::string path = file.write(folder.path, "texts.parquet");
    const outcome strict = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
    EXPECT_EQ(strict.code, yvo_e_invalid_argument);
    EXPECT_EQ(strict.text, "[column 2, row 1] Failed to parse cell '1e3x'.");

    data_cluster lenient;
    const outcome out =
        lenient.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet, MAX_ERRORS = 4)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    EXPECT_EQ(out.text,
              "[column 2, row 1] Failed to parse cell '1e3x'.\n[column 2, row 3] Failed to parse cell "
              "'1.2.3'.\n[column 3, row 1] Failed to parse cell '12abc'.\n[column 3, row 3] Failed to "
              "parse cell '0x10'.");
    const auto rows = lenient.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(std::isnan(double_of(rows[0].cells.at("x"))));
    EXPECT_EQ(rows[0].cells.at("i"), "-9223372036854775808");
    EXPECT_EQ(double_of(rows[1].cells.at("x")), 2.5);
    EXPECT_EQ(rows[1].cells.at("i"), "-7");
    EXPECT_EQ(rows[2].cells.at("i"), "-9223372036854775808");
}

// Text that is not UTF-8 in a Parquet column bound for a string column
// ends the statement as the CSV road does, saying where: by row group,
// column, page and row for a text column, which the file declares UTF-8,
// by column and row for a binary one. Nothing of the file is stored.
TEST(data_statements, import_of_parquet_text_that_is_not_utf8_into_a_string_column_is_refused)
{
    for (const char * format : {"u", "z"}) {
        data_cluster c;
        scratch_folder folder;
        parquet_columns file;
        file.add<std::int64_t>("$timestamp", "tsn:", {1'704'067'200'000'000'000, 1'704'067'201'000'000'000});
        file.add<double>("x", "g", {1, 2});
        file.add<std::int64_t>("i", "l", {1, 2});
        file.add_text("s", {"caf\xC3\xA9", "caf\xE9"});
        file.arrays.back()->format = format;
        // A blob takes any bytes.
        file.add_text("b", {"a", "\xFF"});
        file.arrays.back()->format = "z";
        file.add<std::int64_t>("ts", "tsm:", {0, 0});
        const std::string path = file.write(folder.path, "latin1.parquet");
        const outcome out = c.query("IMPORT INTO t FILES (uris = ['" + path + "'], format = parquet)");
        EXPECT_EQ(out.code, yvo_e_internal_local) << format << ": " << out.text;
        EXPECT_EQ(out.text,
                  std::string_view{format} == "u"
                      ? "Failed to read '" + path +
                            "': Row group 1, column 4 ('s'): page 1: Invalid UTF-8 text in row 2 of the "
                            "file"
                      : std::string{"[column 4, row 2] Invalid UTF-8 text."});
        EXPECT_TRUE(c.rows().empty()) << format;
    }
}

// A column that the table cannot take is refused by its type before its
// pages are read: an int32 column whose page does not decode gets the
// refusal of int32, not a damaged page.
TEST(data_statements, import_refuses_a_parquet_column_by_its_type_before_reading_its_pages)
{
    data_cluster c;
    c.nodes.tables().put("small", one_int64_column("v"));
    scratch_folder folder;
    parquet_columns file;
    file.add<std::int64_t>("$timestamp", "tsn:", {1'704'067'200'000'000'000});
    file.add<std::int32_t>("v", "i", {INT32_MIN});
    const std::string path = file.write(folder.path, "int32.parquet");
    damage_first_page(path, 0, 1);
    const outcome out = c.query("IMPORT INTO small FILES (uris = ['" + path + "'], format = parquet)");
    EXPECT_EQ(out.code, yvo_e_invalid_argument);
    EXPECT_TRUE(out.text.starts_with("Unsupported conversion from 'int32' to 'int64' for column 2 ('v').\n"))
        << out.text;
    EXPECT_TRUE(c.rows("small").empty());
}

TEST(data_statements, import_of_a_parquet_int32_into_an_int64_column_is_refused_by_name)
{
    data_cluster c;
    c.nodes.tables().put("small", one_int64_column("v"));
    scratch_folder folder;
    parquet_columns file;
    file.add<std::int64_t>("$timestamp", "tsn:", {1'704'067'200'000'000'000});
    file.add<std::int32_t>("v", "i", {1});
    const std::string path = file.write(folder.path, "int32.parquet");
    const outcome out = c.query("IMPORT INTO small FILES (uris = ['" + path + "'], format = parquet)");
    EXPECT_EQ(out.code, yvo_e_invalid_argument);
    EXPECT_EQ(out.text,
              "Unsupported conversion from 'int32' to 'int64' for column 2 ('v').\nIMPORT widens no number "
              "type: an int64 or double column reads the file's int64 and double (float64) columns and "
              "text, not 'int32'; write that file column as int64 or double. Column numbers count the "
              "file's columns from 1.");
    EXPECT_TRUE(c.rows("small").empty());

    const std::string damaged = folder.file("damaged.parquet", "PAR1 not really a file PAR1");
    const outcome broken = c.query("IMPORT INTO small FILES (uris = ['" + damaged + "'], format = parquet)");
    EXPECT_EQ(broken.code, yvo_e_internal_local);
    EXPECT_EQ(broken.text, "Failed to initialize file reader for '" + damaged +
                               "'.\nParquet footer length runs past the start of the file");

    // A footer length of -10: refused before it is counted with.
    const std::string negative =
        folder.file("negative.parquet", std::string{"PAR1 not a file \xf6\xff\xff\xffPAR1"});
    const outcome refused =
        c.query("IMPORT INTO small FILES (uris = ['" + negative + "'], format = parquet)");
    EXPECT_EQ(refused.code, yvo_e_internal_local);
    EXPECT_EQ(refused.text, "Failed to initialize file reader for '" + negative +
                                "'.\nParquet footer length -10 is negative");
    EXPECT_TRUE(c.rows("small").empty());
}

// A file of Arrow's JavaScript library and another Parquet writer (see
// tests/formats/parquet/data/arrow_times.mjs): its timestamp[s] (here the
// row times) and date64 columns, plain INT64 typed by the ARROW:schema
// metadata, and its date32, a Parquet DATE, read into time columns; a
// date is its midnight UTC. What COPY then writes of the table reads back
// the same.
TEST(data_statements, import_of_the_time_columns_another_parquet_writer_makes)
{
    data_cluster c;
    yvo::kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{column_name("ms"), column_type::timestamp, 0, {}},
                      {column_name("day"), column_type::timestamp, 1, {}},
                      {column_name("day64"), column_type::timestamp, 2, {}},
                      {column_name("x"), column_type::double_, 3, {}}};
    c.nodes.tables().put("times", schema);
    c.nodes.tables().put("times_again", schema);
    const std::string path =
        yvo::test::source_data_path("formats/parquet/data/arrow_times_snappy.parquet").string();
    const outcome out = c.query("IMPORT INTO times FILES (uris = ['" + path + "'], format = parquet)");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    const auto sorted_rows = [&](const std::string & table) {
        auto rows = c.rows(table);
        std::sort(rows.begin(), rows.end(),
                  [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        return rows;
    };
    const auto expect_rows = [&](const std::string & table) {
        const auto rows = sorted_rows(table);
        ASSERT_EQ(rows.size(), 3u) << table;
        EXPECT_EQ(rows[0].time_ns, 1'000'000'000) << table;
        EXPECT_EQ(rows[1].time_ns, 1'704'067'200'000'000'000) << table;
        EXPECT_EQ(rows[2].time_ns, 1'717'243'200'000'000'000) << table;
        EXPECT_EQ(rows[1].cells.at("ms"), "1704067200.123000000") << table;
        EXPECT_EQ(rows[2].cells.at("ms"), "1717243200.999000000") << table;
        EXPECT_EQ(rows[1].cells.at("day"), "1704067200.0") << table;
        EXPECT_EQ(rows[2].cells.at("day"), "1717200000.0") << table;
        EXPECT_EQ(rows[1].cells.at("day64"), "1704067200.0") << table;
        EXPECT_EQ(rows[2].cells.at("day64"), "1717200000.0") << table;
        EXPECT_EQ(double_of(rows[2].cells.at("x")), -1.25) << table;
        // A NULL time: both fields the smallest value.
        for (const char * column : {"ms", "day", "day64"})
            EXPECT_EQ(rows[0].cells.at(column), "-9223372036854775808.-9223372036854775808")
                << table << " " << column;
        EXPECT_TRUE(std::isnan(double_of(rows[0].cells.at("x")))) << table;
    };
    expect_rows("times");
    scratch_folder folder;
    const std::string copied = (folder.path / "times.parquet").string();
    const outcome copy = c.query("COPY (SELECT $timestamp, ms, day, day64, x FROM times) INTO '" + copied +
                                 "' FORMAT PARQUET");
    ASSERT_EQ(copy.code, yvo_e_ok) << copy.text;
    const outcome again =
        c.query("IMPORT INTO times_again FILES (uris = ['" + copied + "'], format = parquet)");
    ASSERT_EQ(again.code, yvo_e_ok) << again.text;
    expect_rows("times_again");
}

// Parquet files damaged by hand, read with one pool thread and with the
// machine's: IMPORT answers at once, never waiting on the groups the reader
// started ahead, with a message that names the file and, for a damaged
// chunk, its row group, column and page; no row is stored. A page stating
// one value fewer than it holds used to leave IMPORT waiting for ever with
// one pool thread, and so did a statement that stopped early: the reader
// dropped after its reading thread ended.
TEST(data_statements, import_of_a_malformed_parquet_file_answers_an_error_at_once)
{
    namespace support = yvo::query::test_support;
    for (const int threads : {1, 0}) {
        std::optional<tbb::global_control> pool;
        if (threads == 1) pool.emplace(tbb::global_control::max_allowed_parallelism, 1);
        for (const support::malformed_parquet & file : support::malformed_parquet_files()) {
            data_cluster c;
            c.nodes.tables().put("pair", one_int64_column("v"));
            scratch_folder folder;
            const std::string path =
                folder.file(file.name + ".parquet", std::string(file.bytes.begin(), file.bytes.end()));
            const outcome out = c.query("IMPORT INTO pair FILES (uris = ['" + path + "'], format = parquet)");
            EXPECT_EQ(out.code, yvo_e_internal_local) << threads << " " << file.name << ": " << out.text;
            EXPECT_EQ(out.text, file.refused_at_open
                                    ? "Failed to initialize file reader for '" + path + "'.\n" + file.reason
                                    : "Failed to read '" + path + "': " + file.reason)
                << threads << " " << file.name;
            EXPECT_TRUE(c.rows("pair").empty()) << threads << " " << file.name;
        }
        // The same file whole reads, and a statement that stops at the first
        // group (its v bound for a timestamp column) ends at once too.
        const support::bytes_t whole = support::time_and_value_in_three_groups().bytes();
        data_cluster c;
        c.nodes.tables().put("pair", one_int64_column("v"));
        scratch_folder folder;
        const std::string path = folder.file("whole.parquet", std::string(whole.begin(), whole.end()));
        const outcome out = c.query("IMPORT INTO pair FILES (uris = ['" + path + "'], format = parquet)");
        ASSERT_EQ(out.code, yvo_e_ok) << threads << ": " << out.text;
        auto rows = c.rows("pair");
        std::sort(rows.begin(), rows.end(),
                  [](const auto & a, const auto & b) { return a.time_ns < b.time_ns; });
        ASSERT_EQ(rows.size(), 6u) << threads;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].time_ns,
                      (support::hand_first_millis + static_cast<std::int64_t>(r) * 3'600'000) * 1'000'000);
            EXPECT_EQ(rows[r].cells.at("v"), std::to_string(r * 10)) << threads;
        }
        c.nodes.tables().put("stamped", one_timestamp_column("v"));
        const outcome stopped =
            c.query("IMPORT INTO stamped FILES (uris = ['" + path + "'], format = parquet)");
        EXPECT_EQ(stopped.code, yvo_e_invalid_argument) << threads << ": " << stopped.text;
        EXPECT_TRUE(stopped.text.starts_with(
            "Unsupported conversion from 'int64' to 'timestamp' for column 2 ('v')."))
            << threads << ": " << stopped.text;
    }
}

// --- COPY -----------------------------------------------------------------

// The default form is the quoted one CSV readers read: text as its UTF-8
// bytes, quoted where it holds the delimiter, a quote or a line break; the
// escaped form on one line is the one a named ESCAPE character asks for.
TEST(data_statements, copy_writes_quoted_csv_or_escaped_csv_for_the_owner_only)
{
    data_cluster c;
    scratch_folder folder;
    yvo::test_node::cluster & nodes = c.nodes;
    (void)nodes;
    const std::string text = "a,b\"c\n\xC3\xA9\xF0\x9F\x98\x80";
    const yvo_timespec_t time{1'704'067'200, 5};
    const double sum = 0.1 + 0.2;
    const yvo_string_t strings[1] = {{text.data(), text.size()}};
    const yvo_exp_batch_push_column_t columns[2] = {{"s", yvo_ts_column_string, strings},
                                                    {"x", yvo_ts_column_double, &sum}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 2, &time, columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);

    const struct
    {
        const char * format;
        std::string file;
    } forms[] = {
        {"CSV", "$timestamp,s,x\n2024-01-01T00:00:00.000000005Z,\"a,b\"\"c\n\xC3\xA9\xF0\x9F\x98\x80\",0."
                "30000000000000004\n"},
        {"TSV", "$timestamp\ts\tx\n2024-01-01T00:00:00.000000005Z\t\"a,b\"\"c\n\xC3\xA9\xF0\x9F\x98\x80\"\t0."
                "30000000000000004\n"},
        {"[DELIMITER ';']", "$timestamp;s;x\n2024-01-01T00:00:00.000000005Z;\"a,"
                            "b\"\"c\n\xC3\xA9\xF0\x9F\x98\x80\";0.30000000000000004\n"},
        {"[ESCAPE '\\\\']", "$timestamp,s,x\n2024-01-01T00:00:00.000000005Z,a\\,"
                            "b\\\"c\\n\\u00e9\\ud83d\\ude00,0.30000000000000004\n"},
    };
    for (const auto & form : forms) {
        const std::string path = (folder.path / "o.csv").string();
        const outcome out =
            c.query("COPY (SELECT $timestamp, s, x FROM t) INTO '" + path + "' FORMAT " + form.format);
        ASSERT_EQ(out.code, yvo_e_ok) << form.format << ": " << out.text << last_error(c.handle).second;
        EXPECT_EQ(read_file(path), form.file) << form.format;
        struct stat status
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

// What a backup needs back: texts with blanks at their ends (quoted, so that
// the trim of unquoted cells leaves them), a text of one blank, doubles in
// the shortest text that reads back as the same bits, and blobs of bytes
// that are not UTF-8 in their \x text form, none left out; IMPORT reads
// the file back cell for cell.
TEST(data_statements, copy_keeps_blanks_every_double_bit_and_every_blob_byte)
{
    data_cluster c;
    scratch_folder folder;
    const std::string blob{"\x00 a,\\\xFF\"'", 8};
    const std::string texts[4] = {"  two before", "after ", " ", "\t tab"};
    const yvo_timespec_t times[4] = {
        {1'704'067'200, 0}, {1'704'067'201, 0}, {1'704'067'202, 0}, {1'704'067'203, 0}};
    const double reals[4] = {0.1 + 0.2, 123456789.12345679, std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min()};
    const yvo_string_t strings[4] = {{texts[0].data(), texts[0].size()},
                                     {texts[1].data(), texts[1].size()},
                                     {texts[2].data(), texts[2].size()},
                                     {texts[3].data(), texts[3].size()}};
    const yvo_blob_t blobs[4] = {{blob.data(), blob.size()}, {" b ", 3}, {nullptr, 0}, {"\\x41", 4}};
    const yvo_exp_batch_push_column_t columns[3] = {{"x", yvo_ts_column_double, reals},
                                                    {"s", yvo_ts_column_string, strings},
                                                    {"b", yvo_ts_column_blob, blobs}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {4, 3, times, columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);

    const std::string path = (folder.path / "kept.csv").string();
    const outcome out = c.query("COPY (SELECT $timestamp, x, s, b FROM t) INTO '" + path + "' FORMAT CSV");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(read_file(path), "$timestamp,x,s,b\n"
                               "2024-01-01T00:00:00.000000000Z,0.30000000000000004,\"  two before\",\"\\x00 "
                               "a,\\x5C\\xFF\\x22\\x27\"\n"
                               "2024-01-01T00:00:01.000000000Z,123456789.12345679,\"after \",\" b \"\n"
                               "2024-01-01T00:00:02.000000000Z,1.7976931348623157e+308,\" \",\n"
                               "2024-01-01T00:00:03.000000000Z,5e-324,\"\t tab\",\\x5Cx41\n");

    ASSERT_EQ(
        c.query("CREATE TABLE back ($timestamp TIMESTAMP, x DOUBLE, s STRING, b BLOB) SHARD_SIZE = 1d").code,
        yvo_e_ok);
    const outcome imported = c.query("IMPORT INTO back FILES (uris = ['" + path + "'])");
    ASSERT_EQ(imported.code, yvo_e_ok) << imported.text;
    const auto back = c.rows("back");
    ASSERT_EQ(back.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(std::bit_cast<double>(std::stoll(back[r].cells.at("x"))), reals[r]) << r;
        EXPECT_EQ(back[r].cells.at("s"), texts[r]) << r;
    }
    EXPECT_EQ(back[0].cells.at("b"), blob);
    EXPECT_EQ(back[1].cells.at("b"), " b ");
    EXPECT_FALSE(back[2].cells.contains("b") && !back[2].cells.at("b").empty());
    EXPECT_EQ(back[3].cells.at("b"), "\\x41");
}

// COPY over a reply written by hand: a bucket that lacks the int64 column
// "i" (and the rest) leaves its cells empty, as NULL, never 0.
TEST(data_statements, copy_writes_a_column_a_bucket_lacks_as_null)
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{1, 0}};
    open_handle handle;
    nodes.tables().put("t", five_columns());
    nodes.tables().add_shards(0, "t", {0});
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    nodes.set_replay(yvo::protocol::ts::bulk_reader::number, {yvo::test::bulk_reply_without_column_1()});
    scratch_folder folder;
    const std::string path = (folder.path / "lacking.csv").string();
    yvo_query_result_t * result = nullptr;
    const std::string text = "COPY (SELECT $timestamp, x, i FROM t) INTO '" + path + "' FORMAT CSV";
    ASSERT_EQ(yvo_query(handle, text.c_str(), &result), yvo_e_ok);
    yvo_release(handle, result);
    EXPECT_EQ(read_file(path), "$timestamp,x,i\n"
                               "1970-01-01T00:00:00.000000001Z,1.5,\n"
                               "1970-01-01T00:00:00.000000002Z,-2,\n");
}

// A hand-written file keeps the trim of unquoted cells bound for a text, and
// a quoted cell keeps its blanks; a blob cell's \x escapes are its bytes.
TEST(data_statements, import_trims_unquoted_texts_only)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = (folder.path / "hand.csv").string();
    std::ofstream{path} << "$timestamp,s,b\n"
                           "2024-01-01T00:00:00Z,  spaced  ,  \\x41\\x00  \n"
                           "2024-01-01T00:00:01Z,\"  quoted  \",\" \\x20 \"\n"
                           "2024-01-01T00:00:02Z,\" \",   \n";
    ASSERT_EQ(c.query("CREATE TABLE hand ($timestamp TIMESTAMP, s STRING, b BLOB) SHARD_SIZE = 1d").code,
              yvo_e_ok);
    const outcome imported = c.query("IMPORT INTO hand FILES (uris = ['" + path + "'])");
    ASSERT_EQ(imported.code, yvo_e_ok) << imported.text;
    const auto back = c.rows("hand");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].cells.at("s"), "spaced");
    EXPECT_EQ(back[0].cells.at("b"), std::string("A\0", 2));
    EXPECT_EQ(back[1].cells.at("s"), "  quoted  ");
    EXPECT_EQ(back[1].cells.at("b"), "   ");
    EXPECT_EQ(back[2].cells.at("s"), " ");
    EXPECT_FALSE(back[2].cells.contains("b") && !back[2].cells.at("b").empty());
}

// Tabs are blanks as spaces are: the spaces and tabs at both ends of an
// unquoted cell are not part of its value, in a cell bound for a text, a
// blob, a number or a time; a cell of tabs alone is empty.
TEST(data_statements, import_trims_tabs_as_spaces_from_unquoted_cells_of_every_kind)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = (folder.path / "tabs.csv").string();
    std::ofstream{path} << "$timestamp,s,b,n,d,at\n"
                           "\t2024-01-01T00:00:00Z\t,\ttabbed\t, \t\\x41\t ,\t42\t,\t2.5 \t,\t2024-01-02\t\n"
                           "2024-01-01T00:00:01Z,\t\t,\t,\t \t,\t\t,\t\n";
    ASSERT_EQ(c.query("CREATE TABLE tabs ($timestamp TIMESTAMP, s STRING, b BLOB, n INT64, d DOUBLE, at "
                      "TIMESTAMP) SHARD_SIZE = 1d")
                  .code,
              yvo_e_ok);
    const outcome imported = c.query("IMPORT INTO tabs FILES (uris = ['" + path + "'])");
    ASSERT_EQ(imported.code, yvo_e_ok) << imported.text;
    EXPECT_EQ(imported.text, "");
    const auto back = c.rows("tabs");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].time_ns, 1'704'067'200'000'000'000);
    EXPECT_EQ(back[0].cells.at("s"), "tabbed");
    EXPECT_EQ(back[0].cells.at("b"), "A");
    EXPECT_EQ(back[0].cells.at("n"), "42");
    EXPECT_EQ(double_of(back[0].cells.at("d")), 2.5);
    EXPECT_EQ(back[0].cells.at("at"), "1704153600.0");
    EXPECT_FALSE(back[1].cells.contains("s") && !back[1].cells.at("s").empty());
    EXPECT_FALSE(back[1].cells.contains("b") && !back[1].cells.at("b").empty());
    EXPECT_EQ(back[1].cells.at("n"), "-9223372036854775808");
    EXPECT_TRUE(std::isnan(double_of(back[1].cells.at("d"))));
}

// A time column holds times before year 0 and after 9999 (a Parquet file
// of microseconds reaches year 294247): COPY writes their years with their
// sign and every digit, and IMPORT reads them back as they were.
TEST(data_statements, copy_and_import_keep_the_years_before_0_and_after_9999)
{
    data_cluster c;
    scratch_folder folder;
    parquet_columns file;
    file.add_three_row_times();
    file.add<double>("x", "g", {1, 2, 3});
    file.add<std::int64_t>("i", "l", {1, 2, 3});
    file.add_text("s", {"a", "b", "c"});
    file.add_text("b", {"a", "b", "c"});
    file.add<std::int64_t>("ts", "tsu:", {-63'549'360'000'000'000, 1'200'110'860'800'000'000, INT64_MAX});
    const std::string parquet = file.write(folder.path, "far.parquet");
    ASSERT_EQ(c.query("IMPORT INTO t FILES (uris = ['" + parquet + "'], format = parquet)").code, yvo_e_ok);
    const std::string csv = (folder.path / "far.csv").string();
    const outcome copied = c.query("COPY (SELECT $timestamp, ts FROM t) INTO '" + csv + "' FORMAT CSV");
    ASSERT_EQ(copied.code, yvo_e_ok) << copied.text;
    EXPECT_EQ(read_file(csv), "$timestamp,ts\n"
                              "2024-01-01T00:00:00.000000000Z,-0044-03-15T00:00:00.000000000Z\n"
                              "2024-01-01T00:00:01.000000000Z,40000-01-01T00:00:00.000000000Z\n"
                              "2024-01-01T00:00:02.000000000Z,294247-01-10T04:00:54.775807000Z\n");
    ASSERT_EQ(c.query("CREATE TABLE far ($timestamp TIMESTAMP, ts TIMESTAMP) SHARD_SIZE = 1d").code,
              yvo_e_ok);
    const outcome back = c.query("IMPORT INTO far FILES (uris = ['" + csv + "'])");
    ASSERT_EQ(back.code, yvo_e_ok) << back.text;
    const auto source = c.rows("t");
    const auto rows = c.rows("far");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rows[r].cells.at("ts"), source[r].cells.at("ts")) << r;
    EXPECT_EQ(rows[2].cells.at("ts"), "9223372036854.775807000");
}

// A Parquet file holds times in 64 bits of nanoseconds: COPY writes the
// first and the last time they hold, and refuses a time past either end by
// its column, its time and the bounds, leaving no file.
TEST(data_statements, copy_to_parquet_refuses_a_time_past_either_end_of_its_nanoseconds)
{
    data_cluster c;
    scratch_folder folder;
    ASSERT_EQ(c.query("CREATE TABLE span ($timestamp TIMESTAMP, at TIMESTAMP) SHARD_SIZE = 1d").code,
              yvo_e_ok);
    ASSERT_EQ(c.query("INSERT INTO span ($timestamp, at) VALUES (2024-01-01T00:00:00, "
                      "1677-09-21T00:12:43.145224192), (2024-01-01T00:00:01, 2262-04-11T23:47:16.854775807)")
                  .code,
              yvo_e_ok);
    const std::string path = (folder.path / "span.parquet").string();
    const std::string copy = "COPY (SELECT $timestamp, at FROM span) INTO '" + path + "' FORMAT PARQUET";
    const outcome written = c.query(copy);
    ASSERT_EQ(written.code, yvo_e_ok) << written.text;
    {
        yvo::formats::parquet::file_reader reader{yvo::formats::parquet::open_file_source(path)};
        const auto batch = reader.read_row_group();
        ASSERT_NE(batch, nullptr);
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::memcpy(&first, batch->columns[1]->values.data(), 8);
        std::memcpy(&last, batch->columns[1]->values.data() + 8, 8);
        EXPECT_EQ(first, INT64_MIN);
        EXPECT_EQ(last, INT64_MAX);
    }
    std::filesystem::remove(path);

    const std::string bound = "which holds times from 1677-09-21T00:12:43.145224192Z to "
                              "2262-04-11T23:47:16.854775807Z (nanoseconds in 64 bits). Write it as CSV or "
                              "TSV, which hold every time a table holds.";
    int table = 0;
    for (const auto & [time, printed] :
         {std::pair{"1677-09-21T00:12:43.145224191", "1677-09-21T00:12:43.145224191"},
          std::pair{"1600-01-01T00:00:00", "1600-01-01T00:00:00.000000000"},
          std::pair{"2262-04-11T23:47:16.854775808", "2262-04-11T23:47:16.854775808"}}) {
        const std::string name = "far" + std::to_string(table++);
        ASSERT_EQ(
            c.query("CREATE TABLE " + name + " ($timestamp TIMESTAMP, at TIMESTAMP) SHARD_SIZE = 1d").code,
            yvo_e_ok);
        ASSERT_EQ(
            c.query("INSERT INTO " + name + " ($timestamp, at) VALUES (2024-01-01T00:00:00, " + time + ")")
                .code,
            yvo_e_ok)
            << time;
        const outcome refused =
            c.query("COPY (SELECT $timestamp, at FROM " + name + ") INTO '" + path + "' FORMAT PARQUET");
        EXPECT_EQ(refused.code, yvo_e_invalid_argument) << time;
        EXPECT_EQ(refused.text, std::string{"[column 'at'] The time "} + printed +
                                    "Z cannot be written to a Parquet file, " + bound)
            << time;
        EXPECT_FALSE(std::filesystem::exists(path)) << time;
    }
}

TEST(data_statements, copy_into_new_folders_over_an_old_file_keeps_every_blob_byte)
{
    data_cluster c;
    scratch_folder folder;
    const std::string bad_blob = "ok\xFF";
    const yvo_timespec_t times[2] = {{1'704'067'200, 0}, {1'704'067'201, 0}};
    const double reals[2] = {1e20, std::nan("")};
    const yvo_blob_t blobs[2] = {{bad_blob.data(), bad_blob.size()}, {nullptr, 0}};
    const yvo_exp_batch_push_column_t columns[2] = {{"x", yvo_ts_column_double, reals},
                                                    {"b", yvo_ts_column_blob, blobs}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {2, 2, times, columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);

    const std::string path = (folder.path / "deeper" / "still" / "o.tsv").string();
    std::filesystem::create_directories(folder.path / "deeper" / "still");
    std::ofstream{path} << "an older and longer content that must go away\n";
    ::chmod(path.c_str(), 0644);
    const outcome out = c.query("COPY (SELECT x, b FROM t) INTO '" + path + "' FORMAT TSV");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    // A blob keeps the byte that is not UTF-8, in its \x text form.
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(read_file(path), "x\tb\n1e+20\tok\\xFF\n\t\n");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const std::string fresh = (folder.path / "new" / "dirs" / "o.csv").string();
    ASSERT_EQ(c.query("COPY (SELECT x FROM t) INTO '" + fresh + "' FORMAT CSV").code, yvo_e_ok);
    // A row of one NULL cell is the quoted empty cell: an empty line is no row.
    EXPECT_EQ(read_file(fresh), "x\n1e+20\n\"\"\n");
    ASSERT_EQ(c.query("COPY (SELECT x FROM t) INTO '" + fresh + "' FORMAT [ESCAPE '^']").code, yvo_e_ok);
    EXPECT_EQ(read_file(fresh), "x\n1e+20\nnan\n");
}

// The file's bytes as the module's reader sees them.
std::vector<std::uint8_t> read_bytes(const std::string & path)
{
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

TEST(data_statements, copy_into_parquet_keeps_the_statement_order_and_the_handle_codec)
{
    data_cluster c;
    scratch_folder folder;
    const yvo_timespec_t times[3] = {{1'704'067'200, 5}, {1'704'067'201, 0}, {1'704'067'202, 0}};
    const double reals[3] = {0.5, std::nan(""), -2.0};
    const std::string a = "alpha";
    const yvo_string_t strings[3] = {{a.data(), a.size()}, {nullptr, 0}, {"z", 1}};
    const yvo_exp_batch_push_column_t columns[2] = {{"s", yvo_ts_column_string, strings},
                                                    {"x", yvo_ts_column_double, reals}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {3, 2, times, columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_parquet_compression_level(c.handle, yvo_parquet_compression_t(3), 9), yvo_e_ok);

    const std::string path = (folder.path / "o.parquet").string();
    const outcome out = c.query("COPY (SELECT x, $timestamp, s FROM t) INTO '" + path + "' FORMAT PARQUET");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    namespace pq = yvo::formats::parquet;
    pq::file_reader reader{pq::make_memory_source(bytes)};
    ASSERT_EQ(reader.columns().size(), 3u);
    EXPECT_EQ(reader.columns()[0].name, "x");
    EXPECT_EQ(reader.columns()[1].name, "$timestamp");
    EXPECT_EQ(reader.columns()[2].name, "s");
    ASSERT_FALSE(reader.metadata().row_groups.empty());
    for (const auto & chunk : reader.metadata().row_groups[0].columns) {
        ASSERT_TRUE(chunk.meta_data.has_value());
        EXPECT_EQ(chunk.meta_data->codec, static_cast<std::int32_t>(pq::codec::zstd));
    }
    const auto batch = reader.read_row_group();
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->num_rows, 3);
    const auto & x = *batch->columns[0];
    EXPECT_EQ(x.null_count, 1) << "NaN is the reader's null";
    double first = 0;
    std::memcpy(&first, x.values.data(), sizeof first);
    EXPECT_EQ(first, 0.5);
    const auto & when = *batch->columns[1];
    std::int64_t nanoseconds = 0;
    std::memcpy(&nanoseconds, when.values.data(), sizeof nanoseconds);
    EXPECT_EQ(nanoseconds, 1'704'067'200'000'000'005);
    const auto & s = *batch->columns[2];
    ASSERT_EQ(s.offsets.size(), 4u);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char *>(s.values.data()), static_cast<std::size_t>(s.offsets[1])),
        "alpha");
    EXPECT_EQ(s.null_count, 1);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(data_statements, copy_of_an_empty_table_into_parquet_is_a_file_of_zero_rows)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = (folder.path / "empty.parquet").string();
    const outcome out = c.query("COPY (SELECT x, $timestamp FROM t) INTO '" + path + "' FORMAT PARQUET");
    ASSERT_EQ(out.code, yvo_e_ok) << out.text;
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    namespace pq = yvo::formats::parquet;
    pq::file_reader reader{pq::make_memory_source(bytes)};
    ASSERT_EQ(reader.columns().size(), 2u);
    EXPECT_EQ(reader.columns()[0].name, "x");
    EXPECT_EQ(reader.columns()[1].name, "$timestamp");
    EXPECT_EQ(reader.metadata().num_rows, 0);
}

// A shard that never held a column reads NULL there in every format, int64
// included: an empty cell in the quoted form, the int64 NULL in the escaped
// one, a Parquet null; never a zero.
TEST(data_statements, copy_of_columns_a_shard_lacks_writes_nulls)
{
    data_cluster c;
    scratch_folder folder;
    const auto push = [&](const yvo_timespec_t & time, const yvo_exp_batch_push_column_t * columns,
                          std::size_t count) {
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {1, count, &time, columns};
        ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);
    };
    const double first_x = 1.5;
    const std::int64_t first_i = 7;
    const double second_x = 2.5;
    const yvo_exp_batch_push_column_t both[2] = {{"x", yvo_ts_column_double, &first_x},
                                                 {"i", yvo_ts_column_int64, &first_i}};
    const yvo_exp_batch_push_column_t only_x[1] = {{"x", yvo_ts_column_double, &second_x}};
    // One day each: the second day's shard holds no "i" at all.
    push({1'704'067'200, 0}, both, 2);
    push({1'704'067'200 + day, 0}, only_x, 1);

    const std::string csv = (folder.path / "lacks.csv").string();
    const auto copy = [&](const std::string & target, const char * format) {
        const outcome out =
            c.query("COPY (SELECT i, x, s, ts FROM t) INTO '" + target + "' FORMAT " + format);
        ASSERT_EQ(out.code, yvo_e_ok) << format << ": " << out.text;
    };
    copy(csv, "CSV");
    EXPECT_EQ(read_file(csv), "i,x,s,ts\n7,1.5,,\n,2.5,,\n");
    copy(csv, "[ESCAPE '\\\\']");
    EXPECT_EQ(read_file(csv), "i,x,s,ts\n7,1.5,,\n-9223372036854775808,2.5,,\n");

    const std::string parquet = (folder.path / "lacks.parquet").string();
    copy(parquet, "PARQUET");
    const std::vector<std::uint8_t> bytes = read_bytes(parquet);
    namespace pq = yvo::formats::parquet;
    pq::file_reader reader{pq::make_memory_source(bytes)};
    ASSERT_EQ(reader.columns().size(), 4u);
    std::int64_t rows = 0;
    std::vector<std::int64_t> nulls(4);
    std::vector<std::int64_t> integers;
    while (const auto batch = reader.read_row_group()) {
        rows += batch->num_rows;
        for (std::size_t column = 0; column < 4; ++column)
            nulls[column] += batch->columns[column]->null_count;
        const auto & i = *batch->columns[0];
        for (std::int64_t r = 0; r < batch->num_rows; ++r) {
            const bool valid =
                i.validity.empty() || ((i.validity[static_cast<std::size_t>(r / 8)] >> (r % 8)) & 1) != 0;
            std::int64_t value = 0;
            std::memcpy(&value, i.values.data() + r * 8, sizeof value);
            if (valid) integers.push_back(value);
        }
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(nulls, (std::vector<std::int64_t>{1, 0, 2, 2}));
    EXPECT_EQ(integers, std::vector<std::int64_t>{7});
}

TEST(data_statements, copy_refusals)
{
    data_cluster c;
    scratch_folder folder;
    const std::string path = (folder.path / "o.csv").string();
    const struct
    {
        std::string text;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        {"COPY (SELECT x FROM t) INTO '" + path + "' FORMAT CSV OVERWRITE = FALSE", yvo_e_not_implemented,
         "Appending to existing file is not yet supported."},
        {"COPY (SELECT * FROM t) INTO '" + path + "' FORMAT CSV", yvo_e_not_implemented,
         "COPY cannot select *\nList the columns to copy, as in COPY (SELECT $timestamp, a, b FROM t) INTO "
         "'f.csv' "
         "FORMAT CSV; SHOW TABLE t names them."},
        {"COPY (SELECT $foo FROM t) INTO '" + path + "' FORMAT CSV", yvo_e_not_implemented,
         "COPY cannot select reserved column '$foo'."},
        {"COPY (SELECT max(x) FROM t) INTO '" + path + "' FORMAT CSV", yvo_e_not_implemented,
         "COPY supports only direct column (see 'max(x)')."},
        {"COPY (SELECT x FROM t WHERE x > 1 ORDER BY x) INTO '" + path + "' FORMAT CSV",
         yvo_e_not_implemented, "COPY does not support ORDER BY clause."},
        {"COPY (SELECT x FROM t WHERE x > 1) INTO '" + path + "' FORMAT CSV", yvo_e_not_implemented,
         "COPY does not support WHERE clause."},
        {"COPY (SELECT t.x FROM t) INTO '" + path + "' FORMAT CSV", yvo_e_not_implemented,
         "COPY cannot select qualified column 't.x'."},
        {"COPY (SELECT x FROM t, u) INTO '" + path + "' FORMAT CSV", yvo_e_invalid_query,
         "COPY supports exactly one source table."},
        {"COPY (SELECT $timestamp, x, nope FROM t) INTO '" + path + "' FORMAT PARQUET",
         yvo_e_column_not_found,
         "Table 't' has no column 'nope', which the COPY selects; its columns are: x, i, s, b, ts."},
    };
    for (const auto & item : cases) {
        const outcome out = c.query(item.text);
        EXPECT_EQ(out.code, item.code) << item.text << ": " << out.text;
        EXPECT_EQ(out.text, item.message) << item.text;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(data_statements, copy_refuses_a_symbolic_link_as_target)
{
    data_cluster c;
    scratch_folder folder;
    const std::string target = folder.file("victim.txt", "kept");
    const std::string link = (folder.path / "link.csv").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const outcome out = c.query("COPY (SELECT x FROM t) INTO '" + link + "' FORMAT CSV");
    EXPECT_EQ(out.code, yvo_e_system_local);
    EXPECT_EQ(out.text,
              "Cannot open '" + link + "': it is a symbolic link, and COPY does not write through one.");
    EXPECT_EQ(read_file(target), "kept");
}

// A target that cannot be written names the path and the system's reason,
// in both formats; the code stays the mapped system error, but a statement
// that names no file at all is an invalid argument.
TEST(data_statements, copy_to_a_target_it_cannot_write_says_which_and_why)
{
    data_cluster c;
    const yvo_timespec_t time{1'704'067'200, 0};
    const double value = 1.5;
    const yvo_exp_batch_push_column_t columns[1] = {{"x", yvo_ts_column_double, &value}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, &time, columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    scratch_folder folder;
    const std::string directory = folder.path.string();
    const std::string long_name = (folder.path / (std::string(256, 'n') + ".csv")).string();
    const std::string plain = folder.file("plain.txt", "kept");
    const struct
    {
        std::string path;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        {"", yvo_e_invalid_argument, "COPY needs a file to write: the path is empty."},
        {directory, yvo_e_system_local, "Cannot open '" + directory + "': Is a directory."},
        {long_name, yvo_e_system_local, "Cannot open '" + long_name + "': File name too long."},
        {plain + "/inside.csv", yvo_e_system_local,
         "Cannot open '" + plain + "/inside.csv': Not a directory."},
        {plain + "/sub/inside.csv", yvo_e_system_local,
         "Cannot create the folder '" + plain + "/sub': Not a directory."},
    };
    for (const auto & item : cases)
        for (const char * format : {"CSV", "PARQUET"}) {
            const std::string text = "COPY (SELECT x FROM t) INTO '" + item.path + "' FORMAT " + format;
            const outcome out = c.query(text);
            EXPECT_EQ(out.code, item.code) << text << ": " << out.text;
            EXPECT_EQ(out.text, item.message) << text;
        }
}

// --- Files that are not replaced, not read --------------------------------

// Rows enough for a file well over 64 KiB in every format: doubles that do
// not compress.
void push_incompressible_rows(data_cluster & c, std::size_t count)
{
    std::vector<yvo_timespec_t> times(count);
    std::vector<double> reals(count);
    for (std::size_t r = 0; r < count; ++r) {
        times[r] = {1'704'067'200 + static_cast<std::int64_t>(r), 0};
        reals[r] = std::sin(static_cast<double>(r)) * 1e6;
    }
    const yvo_exp_batch_push_column_t columns[1] = {{"x", yvo_ts_column_double, reals.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {count, 1, times.data(), columns};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
}

std::vector<std::string> names_in(const std::filesystem::path & folder)
{
    std::vector<std::string> names;
    for (const auto & entry : std::filesystem::directory_iterator{folder})
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A COPY cut short by the file-size limit (as by a full disk or a quota)
// fails with the system's reason and leaves the file it was to replace as it
// was, a file that was not there still absent, no temporary beside it, and
// no folder it made; without the limit the same COPY replaces the file.
TEST(data_statements, copy_that_fails_leaves_the_file_it_was_to_replace)
{
    data_cluster c;
    push_incompressible_rows(c, 30'000);
    scratch_folder folder;
    const std::string old_content = "the previous content, which a failed COPY keeps\n";
    for (const char * format : {"CSV", "TSV", "PARQUET"}) {
        const struct
        {
            std::string path;
            bool existing;
        } cases[] = {
            {folder.file(std::string{"old."} + format, old_content), true},
            {(folder.path / (std::string{"new."} + format)).string(), false},
            {(folder.path / "made" / "for" / (std::string{"it."} + format)).string(), false},
        };
        for (const auto & item : cases) {
            const std::string text =
                "COPY (SELECT $timestamp, x FROM t) INTO '" + item.path + "' FORMAT " + format;
            const std::vector<std::string> before = names_in(folder.path);
            const outcome out = [&] {
                const yvo::test::file_size_limit limit{64 * 1024};
                return c.query(text);
            }();
            EXPECT_EQ(out.code, yvo_e_system_local) << text;
            EXPECT_EQ(out.text, "Cannot write '" + item.path + "': File too large.") << text;
            EXPECT_EQ(last_error(c.handle).second,
                      "at yvo_query: A local system error occurred.\nCannot write '" + item.path +
                          "': File too large.");
            if (item.existing)
                EXPECT_EQ(read_file(item.path), old_content) << text;
            else
                EXPECT_FALSE(std::filesystem::exists(item.path)) << text;
            EXPECT_EQ(names_in(folder.path), before) << text << ": no temporary, no folder left";

            ASSERT_EQ(c.query(text).code, yvo_e_ok) << text;
            EXPECT_GT(std::filesystem::file_size(item.path), 64u * 1024) << text;
            std::filesystem::remove(item.path);
            std::filesystem::remove_all(folder.path / "made");
            if (item.existing) folder.file(std::string{"old."} + format, old_content);
        }
    }
}

// COPY flushes the new file before it takes the target's name: a flush that
// fails (a device that lost the bytes) is the statement's I/O error, with
// the old file kept and no temporary left; a COPY that succeeds flushed
// before it renamed, in every format.
TEST(data_statements, copy_flushes_the_file_before_it_replaces_the_target)
{
    data_cluster c;
    push_incompressible_rows(c, 100);
    scratch_folder folder;
    const std::string old_content = "the previous content, which a failed flush keeps\n";
    for (const char * format : {"CSV", "TSV", "PARQUET"}) {
        const std::string path = folder.file(std::string{"old."} + format, old_content);
        const std::string text = "COPY (SELECT $timestamp, x FROM t) INTO '" + path + "' FORMAT " + format;
        const std::vector<std::string> before = names_in(folder.path);
        {
            const yvo::test::recorded_replacement_calls failing{EIO};
            const outcome out = c.query(text);
            EXPECT_EQ(out.code, yvo_e_system_local) << text;
            EXPECT_EQ(out.text, "Cannot write '" + path + "': Input/output error.") << text;
            EXPECT_EQ(failing.calls(), std::vector<std::string>{"sync file"}) << text;
        }
        EXPECT_EQ(read_file(path), old_content) << text;
        EXPECT_EQ(names_in(folder.path), before) << text << ": no temporary left";

        const yvo::test::recorded_replacement_calls recorded;
        ASSERT_EQ(c.query(text).code, yvo_e_ok) << text;
        EXPECT_EQ(recorded.calls(), (std::vector<std::string>{"sync file", "rename", "sync folder"})) << text;
        EXPECT_NE(read_file(path), old_content) << text;
    }
}

// In a folder another local user may change (anybody may write it, without
// the sticky bit), that user swaps COPY's file for one of its own before
// COPY names it: the statement fails and says why, the export it was to
// replace (2 000 rows) is kept, a new path stays free, and the other user's
// file is not named the target. Before, COPY answered 0 and the target was
// the other user's 7 bytes.
TEST(data_statements, copy_never_names_a_file_another_user_swapped_in_as_its_export)
{
    data_cluster c;
    push_incompressible_rows(c, 2'000);
    scratch_folder folder;
    const auto shared = folder.path / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    for (const char * format : {"CSV", "PARQUET"})
        for (const bool existing : {true, false}) {
            const std::string path =
                (shared / fmt::format("out{}.{}", existing ? "" : "_new", format)).string();
            const std::string text =
                "COPY (SELECT $timestamp, x FROM t) INTO '" + path + "' FORMAT " + format;
            SCOPED_TRACE(text);
            std::string previous;
            if (existing) {
                ASSERT_EQ(c.query(text).code, yvo_e_ok);
                previous = read_file(path);
                ASSERT_GT(previous.size(), 2'000u);
            }
            std::filesystem::path planted;
            const outcome out = [&] {
                const yvo::test::replacement_swapped_by_another_user swap;
                const outcome answered = c.query(text);
                EXPECT_EQ(swap.failure(), "");
                planted = swap.swapped();
                return answered;
            }();
            ASSERT_FALSE(planted.empty()) << "no flush came before the rename";
            EXPECT_EQ(out.code, yvo_e_system_local);
            EXPECT_EQ(
                out.text,
                "Cannot write '" + path +
                    "': another local user put a file of its own in the place of the one written before "
                    "it took its name, in a folder that user may change (one it owns, or one it may "
                    "write without the sticky bit); nothing was written there: write into a folder of "
                    "this user's own, or a sticky one.");
            const std::string now = std::filesystem::exists(path) ? read_file(path) : "(none)";
            EXPECT_TRUE(now == (existing ? previous : "(none)"))
                << "the path holds " << now.size() << " bytes: " << now.substr(0, 40);
            EXPECT_EQ(yvo::test::planted_file_problems(planted), std::vector<std::string>{});
        }
}

// The folder made read-only while COPY writes (or anything else that keeps
// the rename and the removal of the temporary from being done): the old file
// is kept, and the message names the temporary left beside it, so that
// nobody has to find it.
TEST(data_statements, copy_names_the_temporary_it_could_not_remove)
{
    data_cluster c;
    push_incompressible_rows(c, 100);
    scratch_folder folder;
    const std::string old_content = "the previous content\n";
    const std::string path = folder.file("kept.csv", old_content);
    const std::vector<std::string> before = names_in(folder.path);
    const yvo::sys::replacement_calls system = yvo::sys::replacement_system_calls();
    yvo::sys::replacement_calls refusing = system;
    refusing.rename = [](int, const char *, int, const char *, unsigned) noexcept {
        errno = EACCES;
        return -1;
    };
    refusing.remove_temporary = [](const char *) noexcept {
        errno = EACCES;
        return -1;
    };
    yvo::sys::replacement_system_calls() = refusing;
    const outcome out = c.query("COPY (SELECT $timestamp, x FROM t) INTO '" + path + "' FORMAT CSV");
    yvo::sys::replacement_system_calls() = system;

    EXPECT_EQ(out.code, yvo_e_system_local);
    EXPECT_EQ(read_file(path), old_content);
    std::vector<std::string> left;
    for (const auto & name : names_in(folder.path))
        if (std::find(before.begin(), before.end(), name) == before.end()) left.push_back(name);
    ASSERT_EQ(left.size(), 1U) << out.text;
    EXPECT_EQ(out.text, "Cannot write '" + path + "': Permission denied.\nThe temporary file '" +
                            (folder.path / left[0]).string() + "' could not be removed: Permission denied.");
}

// COPY asks the kernel to write the file to the device as its blocks are
// written, so that the flush before the rename has little left: requests in
// whole pages, in order, from the start of the file to its last whole page,
// made while the file was still growing and all of them before the flush,
// which still comes before the rename. The requests are advice: when each
// fails, COPY writes the same bytes and succeeds.
TEST(data_statements, copy_starts_the_write_back_of_each_block_before_the_final_flush)
{
    data_cluster c;
    // Several blocks in every format (text: 10 000 rows a block; Parquet:
    // about a mebibyte).
    push_incompressible_rows(c, 150'000);
    scratch_folder folder;
    for (const char * format : {"CSV", "TSV", "PARQUET"}) {
        const std::string path = (folder.path / (std::string{"copied."} + format)).string();
        const std::string text = "COPY (SELECT $timestamp, x FROM t) INTO '" + path + "' FORMAT " + format;
        std::string written;
        for (const int write_back_error : {0, EIO}) {
            SCOPED_TRACE(testing::Message()
                         << text << (write_back_error != 0 ? ", each request failing" : ""));
            const yvo::test::recorded_replacement_calls recorded{0, write_back_error};
            ASSERT_EQ(c.query(text).code, yvo_e_ok);
            EXPECT_EQ(recorded.calls(), (std::vector<std::string>{"sync file", "rename", "sync folder"}));
            const std::vector<std::string> & sequence = recorded.sequence();
            ASSERT_GE(sequence.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(sequence.end() - 3, sequence.end()), recorded.calls())
                << "every write-back request before the flush";

            const std::uint64_t size = std::filesystem::file_size(path);
            const auto & requests = recorded.write_backs();
            ASSERT_GT(requests.size(), 1u);
            EXPECT_EQ(sequence.size(), requests.size() + 3);
            std::uint64_t next = 0;
            for (const auto & request : requests) {
                EXPECT_EQ(request.offset, next) << "from where the one before ended";
                EXPECT_GT(request.length, 0u);
                EXPECT_EQ(request.length % 4096, 0u) << "whole pages";
                EXPECT_LE(request.offset + request.length, request.file_size) << "bytes already written";
                next = request.offset + request.length;
            }
            EXPECT_EQ(next, size - size % 4096) << "up to the last whole page";
            EXPECT_LT(requests.front().file_size, size) << "the first made while the file was growing";

            if (write_back_error == 0)
                written = read_file(path);
            else
                EXPECT_EQ(read_file(path), written) << "the same bytes";
        }
    }
}

// A FIFO, a socket, a device or a folder is never a COPY target: refused by
// name before anything is written, without waiting on the FIFO.
TEST(data_statements, copy_refuses_what_is_not_a_regular_file)
{
    data_cluster c;
    push_incompressible_rows(c, 10);
    const yvo::test::special_files special;
    for (const std::string & path : special.all())
        for (const char * format : {"CSV", "PARQUET"}) {
            const std::string text = "COPY (SELECT x FROM t) INTO '" + path + "' FORMAT " + format;
            outcome out;
            EXPECT_TRUE(special.returns_without_a_writer([&] { out = c.query(text); })) << text;
            if (path == special.folder()) {
                EXPECT_EQ(out.code, yvo_e_system_local) << text;
                EXPECT_EQ(out.text, "Cannot open '" + path + "': Is a directory.");
            } else {
                EXPECT_EQ(out.code, yvo_e_invalid_argument) << text;
                EXPECT_EQ(out.text, "Cannot open '" + path + "': not a regular file.");
            }
        }
    EXPECT_TRUE(std::filesystem::is_fifo(special.fifo()));
}

// IMPORT opens its file without waiting: a FIFO nobody writes to, a socket,
// a device or a folder is refused at once, in every format, by name.
TEST(data_statements, import_refuses_what_is_not_a_regular_file_at_once)
{
    data_cluster c;
    const yvo::test::special_files special;
    const struct
    {
        const char * format;
        yvo_error_t code;
    } formats[] = {
        {"CSV", yvo_e_invalid_argument}, {"TSV", yvo_e_invalid_argument}, {"PARQUET", yvo_e_internal_local}};
    for (const std::string & path : special.all())
        for (const auto & format : formats) {
            const std::string text =
                "IMPORT INTO t FILES (uris = ['" + path + "'], format = " + format.format + ")";
            outcome out;
            EXPECT_TRUE(special.returns_without_a_writer([&] { out = c.query(text); })) << text;
            EXPECT_EQ(out.code, format.code) << text;
            EXPECT_EQ(out.text, "Failed to initialize file reader for '" + path + "'.\nCannot read '" + path +
                                    "': not a regular file.")
                << text;
        }
    EXPECT_TRUE(c.rows().empty());
}

} // namespace YVO_FILE_ID

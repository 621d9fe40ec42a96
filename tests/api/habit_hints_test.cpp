// What a user of another SQL dialect types, through yvo_query: the last
// error keeps the report and adds the line that says what the language
// writes instead, also where the text parses and its run fails.

#include "api_test_support.hpp"

#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::kernel::column_type;

boost::asio::const_buffer column_name(std::string_view text)
{
    return {text.data(), text.size()};
}

// Table "weather": city string, temp double; daily shards.
struct weather_cluster
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{1, 0}};
    open_handle handle;

    weather_cluster()
    {
        yvo::kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{86'400'000};
        schema.columns = {{column_name("city"), column_type::string, 0, {}},
                          {column_name("temp"), column_type::double_, 1, {}}};
        nodes.tables().put("weather", schema);
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }
};

constexpr const char * no_parameters = "the language has no parameters; the value goes into the statement's "
                                       "text, as in temp > 20 or city = 'paris'.";

TEST(habit_hints, the_last_error_ends_with_what_the_language_writes)
{
    weather_cluster c;
    const struct
    {
        const char * text;
        yvo_error_t code;
        std::string message;
    } cases[] = {
        // Parsed and run: the run's report, then the hint.
        {"SELECT temp FROM weather WHERE temp > $1", yvo_e_column_not_found,
         "at yvo_query: The timeseries does not contain this column.\nGot unknown column '$1' in the WHERE "
         "clause.\n"
         "'$1' is not a column: " +
             std::string{no_parameters}},
        {"SELECT temp FROM weather WHERE city = \"paris\"", yvo_e_column_not_found,
         "at yvo_query: The timeseries does not contain this column.\nGot unknown column 'paris' in the "
         "WHERE "
         "clause.\n\"paris\" is a column's name: double quotes write names, and a string is written between "
         "single "
         "quotes, as in 'paris'."},
        {"SELECT city + '!' FROM weather", yvo_e_incompatible_type,
         "at yvo_query: The entry has a type incompatible with this operation.\nExpected arithmetic type, "
         "got "
         "string.\n'+' does not join strings: || does, as in city || '!'."},
        // Refused by the parser: its report with the caret, then the hint.
        {"SELECT temp FROM weather WHERE temp > ?", yvo_e_invalid_query,
         "at yvo_query: The provided query is invalid.\nAt line 1: expected end of input and ';'.\n"
         "SELECT temp FROM weather WHERE temp > ?\n                                    ^\n'?' is not a "
         "value: " +
             std::string{no_parameters}},
        {"SELECT city, avg(temp) FROM weather GROUP BY 1", yvo_e_invalid_query,
         "at yvo_query: The provided query is invalid.\nAt line 1: expected any of duration, column_name, "
         "with_day_start(time-of-day, duration), with_start(AS RANGE, duration), ....\n"
         "SELECT city, avg(temp) FROM weather GROUP BY 1\n                                            ^\n"
         "'1' is a position: GROUP BY takes the column's name (here GROUP BY city), not its position in the "
         "select "
         "list; a time bucket is a count and a unit written together, as in GROUP BY 1d."},
    };
    for (const auto & q : cases) {
        SCOPED_TRACE(q.text);
        yvo_query_result_t * result = nullptr;
        EXPECT_EQ(yvo_query(c.handle, q.text, &result), q.code);
        if (result != nullptr) yvo_release(c.handle, result);
        EXPECT_EQ(last_error(c.handle), std::make_pair(q.code, q.message));
    }
}

// A double-quoted name of a column that exists is that column: no hint.
TEST(habit_hints, a_statement_that_runs_gets_no_hint)
{
    weather_cluster c;
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(c.handle, "SELECT \"temp\" FROM weather WHERE city = 'paris'", &result), yvo_e_ok);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result->error_message.data, result->error_message.length), "");
    yvo_release(c.handle, result);
}

} // namespace YVO_FILE_ID

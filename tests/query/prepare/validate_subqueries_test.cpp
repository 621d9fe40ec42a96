#include "query/prepare/validate_subqueries.hpp"

#include "query/support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

struct subquery_case
{
    std::string select_list;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
};

// t (x INT64, ts TIMESTAMP) under the AS name tt; u (v DOUBLE, n INT64,
// s STRING, sym SYMBOL, at TIMESTAMP).
yvo_error_t run(const std::string & select_list, prerequest & prepared)
{
    const auto statement = test_support::parse_select("SELECT " + select_list + " FROM t AS tt");
    test_support::add_table(prepared, "t", {{"x", column_type::int64}, {"ts", column_type::timestamp}}, 1,
                            "tt");
    test_support::add_table(prepared, "u",
                            {{"v", column_type::double_},
                             {"n", column_type::int64},
                             {"s", column_type::string},
                             {"sym", column_type::symbol},
                             {"at", column_type::timestamp}});
    test_support::take_select_list(statement, prepared);
    return validate_subqueries{prepared}.execute();
}

TEST(validate_subqueries, each_check_in_its_order_with_its_text_and_code)
{
    const std::string range = " IN RANGE(2024-01-01, +1d))";
    const std::vector<subquery_case> cases = {
        {"x, $timestamp"},
        {"(SELECT max(v) FROM u" + range},
        {"(SELECT count(s) FROM u" + range},
        {"(SELECT first(at) FROM u" + range},
        {"(SELECT v FROM nosuch" + range, yvo_e_invalid_query,
         "Invalid selection 'v', expected an aggregation."},
        // The item's text as written, where it is no aggregation of a column.
        {"(SELECT max(v * 2) FROM u" + range, yvo_e_invalid_query,
         "Invalid selection 'max(v * 2)', expected an aggregation of a column."},
        {"(SELECT   v*2 FROM nosuch" + range, yvo_e_invalid_query,
         "Invalid selection 'v*2', expected an aggregation of a column."},
        {"(SELECT max(u.v) FROM u" + range, yvo_e_invalid_query,
         "Cannot qualify column 'v' without ASOF JOIN."},
        {"(SELECT count($timestamp) FROM u" + range, yvo_e_invalid_query,
         "Special column '$timestamp' in subquery is not supported."},
        {"(SELECT max(v) FROM nosuch" + range, yvo_e_alias_not_found, "Could not find table 'nosuch'."},
        {"(SELECT max(w) FROM u" + range, yvo_e_column_not_found, "Could not find column 'w'."},
        {"(SELECT sum(s) FROM u" + range, yvo_e_incompatible_type,
         "'sum(s)' is not supported for type STRING."},
        {"(SELECT median(at) FROM u" + range, yvo_e_incompatible_type,
         "'median(at)' is not supported for type TIMESTAMP."},
        {"(SELECT count(sym) FROM u" + range, yvo_e_not_implemented,
         "'count(sym)' is not supported for type SYMBOL."},
        {"(SELECT sum(sym) FROM u" + range, yvo_e_incompatible_type,
         "'sum(sym)' is not supported for type SYMBOL."},
        {"1 + (SELECT max(v) FROM u" + range, yvo_e_not_implemented,
         "Arithmetics are not supported with subqueries."},
        {"x, 2 * (SELECT max(w) FROM u" + range, yvo_e_not_implemented,
         "Arithmetics are not supported with subqueries."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(run(c.select_list, prepared), c.code) << c.select_list;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.select_list;
    }
}

TEST(validate_subqueries, range_bounds_name_timestamp_columns_of_the_enclosing_tables)
{
    const std::vector<subquery_case> cases = {
        {"(SELECT max(v) FROM u IN RANGE(t.ts, +1h))"},
        {"(SELECT max(v) FROM u IN RANGE(tt.ts, +1h))"},
        {"(SELECT max(v) FROM u IN RANGE(t.$timestamp, t.ts))"},
        {"(SELECT max(v) FROM u IN RANGE(2024-01-01, t.ts))"},
        {"(SELECT max(v) FROM u IN RANGE(ts, +1h))", yvo_e_invalid_query, "Expected qualified column 'ts'."},
        {"(SELECT max(v) FROM u IN RANGE(w.ts, +1h))", yvo_e_alias_not_found, "Could not find table 'w'."},
        {"(SELECT max(v) FROM u IN RANGE(t.$table, +1h))", yvo_e_invalid_query,
         "Special column '$table' in subquery is not supported."},
        {"(SELECT max(v) FROM u IN RANGE(t.nope, +1h))", yvo_e_column_not_found,
         "Could not find column 'nope'."},
        {"(SELECT max(v) FROM u IN RANGE(t.x, +1h))", yvo_e_invalid_query,
         "Incompatible type INT64, expected TIMESTAMP."},
        {"(SELECT max(v) FROM u IN RANGE(2024-01-01, t.x))", yvo_e_invalid_query,
         "Incompatible type INT64, expected TIMESTAMP."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(run(c.select_list, prepared), c.code) << c.select_list;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.select_list;
        // The bound is checked on a copy: the statement keeps the name written.
        EXPECT_EQ(prepared.client_functions.front().expression.print().find("tt.ts") == std::string::npos,
                  c.select_list.find("tt.ts") == std::string::npos);
    }
}

// A table that only sub-selects read is no table of the enclosing statement:
// a sub-select reads it, a range bound cannot name it.
TEST(validate_subqueries, a_table_of_sub_selects_alone_is_read_but_bounds_no_range)
{
    const std::vector<subquery_case> cases = {
        {"(SELECT max(v) FROM u IN RANGE(t.ts, +1h))"},
        {"(SELECT max(v) FROM u IN RANGE(u.at, +1h))", yvo_e_alias_not_found, "Could not find table 'u'."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        const auto statement = test_support::parse_select("SELECT " + c.select_list + " FROM t");
        test_support::add_table(prepared, "t", {{"ts", column_type::timestamp}});
        test_support::add_table(prepared, "u", {{"v", column_type::double_}, {"at", column_type::timestamp}});
        const auto u = prepared.tables.find(make_alias("u"));
        prepared.sub_select_tables.emplace(u->first, std::move(u->second));
        prepared.tables.erase(u);
        test_support::take_select_list(statement, prepared);
        EXPECT_EQ(validate_subqueries{prepared}.execute(), c.code) << c.select_list;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.select_list;
    }
}

} // namespace YVO_FILE_ID

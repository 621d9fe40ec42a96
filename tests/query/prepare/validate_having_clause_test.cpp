#include "query/prepare/validate_having_clause.hpp"

#include "language/parse/having_takes.hpp"
#include "query/support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

struct having_case
{
    std::string statement;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
    // The condition after the pass, when it matters.
    std::string having = {};
};

// As the time-zone and trivial-condition passes leave it: a copy of the
// condition, always true when the statement has none.
yvo_error_t run(const ast::parsed_select & statement, prerequest & prepared)
{
    test_support::take_select_list(statement, prepared);
    prepared.having = clone(statement.having);
    const auto * constant = std::get_if<bool>(&prepared.having.base());
    prepared.having_evaluation =
        constant != nullptr && *constant ? evaluation_type::always_true : evaluation_type::evaluate;
    return validate_having_clause{statement, prepared}.execute();
}

void check(const std::vector<having_case> & cases)
{
    for (const auto & c : cases) {
        const auto statement = test_support::parse_select(c.statement);
        prerequest prepared;
        EXPECT_EQ(run(statement, prepared), c.code) << c.statement;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.statement;
        if (!c.having.empty()) {
            EXPECT_EQ(prepared.having.print(), c.having) << c.statement;
        }
    }
}

TEST(validate_having_clause, columns_and_aggregations_must_be_selected)
{
    const auto print = [](const std::string & text) {
        return test_support::parse_select("SELECT x FROM t HAVING " + text).having.print();
    };
    check({
        {"SELECT x FROM t"},
        {"SELECT sum(x) AS s FROM t HAVING s > 10", yvo_e_ok, "", print("sum(x) > 10")},
        {"SELECT sum(x) FROM t HAVING count(d) > 1", yvo_e_invalid_query,
         "Got unselected function 'count(d)' in the HAVING clause."},
        {"SELECT count(d) * 2 FROM t HAVING count(d) > 1"},
        {"SELECT sum(y) FROM t HAVING y > 1"},
        {"SELECT sum(y) FROM t HAVING z > 1", yvo_e_invalid_query,
         "Got unselected column 'z' in the HAVING clause."},
        {"SELECT sum(y) FROM t HAVING y > 1 AND z > 1 AND w > 1", yvo_e_invalid_query,
         "Got unselected column 'z' in the HAVING clause."},
        {"SELECT x FROM t HAVING $timestamp > 2024-01-01 AND $table = 'a'"},
        {"SELECT x FROM t HAVING t.z > 1", yvo_e_invalid_query,
         "Got unselected column 't.z' in the HAVING clause."},
        {"SELECT x, sum(y) FROM t PIVOT ON x HAVING t.z > 1", yvo_e_ok, "", print("\"t.z\" > 1")},
        {"SELECT x, sum(y) FROM t PIVOT ON x HAVING sum(t.d) > 1", yvo_e_ok, "", print("sum(\"t.d\") > 1")},
        {"SELECT x, sum(y) FROM t PIVOT ON x HAVING sum(d) > 1", yvo_e_invalid_query,
         "Got unselected function 'sum(d)' in the HAVING clause."},
    });
}

TEST(validate_having_clause, aliases_without_a_condition_form)
{
    const auto item = [](const std::string & text) {
        return test_support::parse_select("SELECT " + text + " FROM t")
            .select_list.front()
            .expression.print();
    };
    const std::string window = "sum(x) OVER (PARTITION BY x)";
    check({
        {"SELECT exp(x) AS e, x FROM t HAVING e > 1", yvo_e_not_implemented,
         "Got unsupported function '" + item("exp(x)") + "' in the HAVING clause.\n" +
             std::string{having_takes}},
        {"SELECT exp(x) AS e, x FROM t HAVING x > 1"},
        // The next line says what HAVING takes instead.
        {"SELECT quantile(x, 0.5) AS p50, x FROM t HAVING p50 > 2", yvo_e_not_implemented,
         "Got unsupported function 'quantile(x, 0.5, histogram)' in the HAVING clause.\n" +
             std::string{having_takes}},
        {"SELECT " + window + " AS w, x FROM t HAVING w > 1", yvo_e_invalid_query,
         "Got invalid function '" + item(window) + "' in the HAVING clause."},
        {"SELECT " + window + " AS w, x FROM t HAVING x > 1"},
    });
}

TEST(validate_having_clause, the_timestamp_of_an_aggregation_is_not_supported)
{
    const auto statement = test_support::parse_select("SELECT first(x) FROM t HAVING first(x) > 1");
    prerequest prepared;
    test_support::take_select_list(statement, prepared);
    prepared.having =
        make_condition(greater{},
                       make_condition(agg_timestamp{}, make_condition(aggregation_op{aggregation_type::first},
                                                                      identifier{"x"})),
                       std::int64_t{1});
    prepared.having_evaluation = evaluation_type::evaluate;
    EXPECT_EQ((validate_having_clause{statement, prepared}.execute()), yvo_e_not_implemented);
    EXPECT_EQ(prepared.errors.concat_errors(),
              "Got unsupported function 'first(x).$timestamp' in the HAVING clause.\n" +
                  std::string{having_takes});
}

TEST(validate_having_clause, an_always_true_condition_is_left_untouched)
{
    const auto statement = test_support::parse_select("SELECT sum(x) AS s FROM t HAVING z > 1");
    prerequest prepared;
    test_support::take_select_list(statement, prepared);
    prepared.having = clone(statement.having);
    prepared.having_evaluation = evaluation_type::always_true;
    EXPECT_EQ((validate_having_clause{statement, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.having.print(), statement.having.print());
}

} // namespace YVO_FILE_ID

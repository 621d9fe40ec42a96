#include "node/engine/group_condition.hpp"
#include "node/engine/unmodelled_request.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using yvo::test_node::cell_value;
using yvo::test_node::group_satisfies;
using yvo::test_node::timed_cell;

// One group's rows, a second apart: x doubles, n int64, k the key.
std::vector<timed_cell> column(const std::vector<cell_value> & values)
{
    std::vector<timed_cell> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back({{static_cast<std::int64_t>(i), 0}, values[i]});
    return out;
}

const std::map<std::string, std::vector<timed_cell>, std::less<>> group = {
    {"x", column({2.5, std::monostate{}, 9.0, -1.0})},
    {"n", column({std::int64_t{4}, std::int64_t{-7}, std::monostate{}, std::int64_t{6}})},
    {"k", column({std::string_view{"red"}, std::string_view{"red"}, std::string_view{"red"},
                  std::string_view{"red"}})},
    {"e", column({std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}})},
};

bool decided(const conditional_expression & having)
{
    return group_satisfies(having, [](std::string_view name) {
        const auto found = group.find(name);
        return found == group.end() ? std::vector<timed_cell>{} : found->second;
    });
}

conditional_expression of(aggregation_type type, const char * name)
{
    return make_condition(aggregation_op{type}, conditional_expression{identifier{name}});
}

template <typename Tag, typename Right>
conditional_expression compare(conditional_expression left, Right right)
{
    return make_condition(Tag{}, std::move(left), conditional_expression{right});
}

// Each aggregation over the group's own rows, NULLs left out, then the
// condition in three-valued logic: only true keeps the group.
TEST(group_condition, decides_a_having_on_the_groups_own_rows)
{
    using type = aggregation_type;
    const struct
    {
        const char * what;
        conditional_expression having;
        bool kept;
    } cases[] = {
        {"max", compare<greater>(of(type::max, "x"), 8.5), true},
        {"max below", compare<greater>(of(type::max, "x"), 9.5), false},
        {"min", compare<less>(of(type::min, "x"), -0.5), true},
        {"count leaves NULL out", compare<equal>(of(type::count, "x"), std::int64_t{3}), true},
        {"int64 sum", compare<equal>(of(type::sum, "n"), std::int64_t{3}), true},
        {"double sum", compare<equal>(of(type::sum, "x"), 10.5), true},
        {"int64 mean truncates", compare<equal>(of(type::arithmetic_mean, "n"), std::int64_t{1}), true},
        {"double mean", compare<equal>(of(type::arithmetic_mean, "x"), 3.5), true},
        {"first", compare<equal>(of(type::first, "n"), std::int64_t{4}), true},
        {"last skips NULL", compare<equal>(of(type::last, "x"), -1.0), true},
        {"a key", compare<equal>(conditional_expression{identifier{"k"}}, std::string{"red"}), true},
        {"no value is unknown", compare<greater>(of(type::max, "e"), 0.0), false},
        {"NOT of unknown", make_condition(not_{}, compare<greater>(of(type::max, "e"), 0.0)), false},
        {"unknown OR true",
         make_condition(or_{}, compare<greater>(of(type::max, "e"), 0.0),
                        compare<greater>(of(type::max, "x"), 1.0)),
         true},
        {"IS NULL of no value", make_condition(is_null{}, of(type::sum, "e")), true},
        {"count of no value is 0", compare<equal>(of(type::count, "e"), std::int64_t{0}), true},
    };
    for (const auto & c : cases)
        EXPECT_EQ(decided(c.having), c.kept) << c.what;
}

TEST(group_condition, refuses_what_it_does_not_compute)
{
    EXPECT_THROW(decided(compare<greater>(of(aggregation_type::sample_variance, "x"), 1.0)),
                 yvo::test_node::unmodelled_request);
    EXPECT_THROW(decided(compare<greater>(
                     make_condition(aggregation_op{aggregation_type::max},
                                    make_condition(plus{}, conditional_expression{identifier{"x"}},
                                                   conditional_expression{1.0})),
                     1.0)),
                 yvo::test_node::unmodelled_request);
}

} // namespace YVO_FILE_ID

#include "language/conditions/symbol_literals.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::kernel::column_info;
using yvo::kernel::column_type;

conditional_expression column(std::string name)
{
    return identifier{std::move(name)};
}

conditional_expression qualified(std::string table, std::string name)
{
    return identifier{std::move(table), std::move(name)};
}

conditional_expression texts(std::vector<std::string> values)
{
    return condition_set<std::string>{ordered_set<std::string>::from(std::move(values))};
}

// A table's part of a condition, as statement qualification gives it: bare
// columns of the table get its alias; a part that needs a column the table
// lacks is absent (AND and OR keep their other side).
std::optional<conditional_expression> part_for(const std::string & alias, const table_columns & columns,
                                               const conditional_expression & e)
{
    return std::visit(
        [&](const auto & alternative) -> std::optional<conditional_expression> {
            using type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<type, identifier>) {
                if (!alternative.qualifier.empty()) return e;
                if (!columns.contains(alternative.name)) return std::nullopt;
                identifier copy{alias, alternative.name};
                copy.json_path = alternative.json_path;
                return conditional_expression{copy};
            } else if constexpr (requires { alternative.get().rhs; }) {
                const auto & node = alternative.get();
                auto left = part_for(alias, columns, node.lhs);
                auto right = part_for(alias, columns, node.rhs);
                constexpr bool junction = std::is_same_v<type, condition_binary<and_>> ||
                                          std::is_same_v<type, condition_binary<or_>>;
                if (left && right) return make_condition(node.op, std::move(*left), std::move(*right));
                if constexpr (junction) return left ? left : right;
                return std::nullopt;
            } else if constexpr (requires { alternative.get().operand; }) {
                const auto & node = alternative.get();
                auto operand = part_for(alias, columns, node.operand);
                if (!operand) return std::nullopt;
                return make_condition(node.op, std::move(*operand));
            } else {
                return e;
            }
        },
        e.base());
}

int qualifications = 0;

conditional_expression qualify(const statement_tables & tables, const conditional_expression & e)
{
    ++qualifications;
    std::optional<conditional_expression> joined;
    for (const auto & [alias, columns] : tables) {
        auto part = part_for(alias, columns, e);
        if (!part) continue;
        joined = joined ? make_condition(and_{}, std::move(*joined), std::move(*part)) : std::move(*part);
    }
    return joined ? *joined : conditional_expression{true};
}

const condition_qualifier qualifier = qualify;

column_info symbol(std::string table, std::uint64_t index = 0)
{
    return {column_type::symbol, index, std::move(table)};
}

column_info plain(column_type type)
{
    return {type, 0, std::nullopt};
}

struct found
{
    std::string literal;
    std::string table;
    friend bool operator==(const found &, const found &) = default;
};

std::vector<found> describe(const std::vector<detail::symbol_literal> & literals)
{
    std::vector<found> out;
    for (const auto & l : literals)
        out.push_back({l.literal->print(), l.symtable_name});
    return out;
}

// The statement's tables: t1 with sym (st1), str, s1 (st1) and sym2 (st3);
// t2 with sym (st2) when `shared`, else with sym as a string column.
statement_tables tables(bool shared)
{
    statement_tables out;
    out["t1"] = {{"sym", symbol("st1")},
                 {"str", plain(column_type::string)},
                 {"s1", symbol("st1")},
                 {"sym2", symbol("st3")},
                 {"n", plain(column_type::int64)}};
    out["t2"] = {{"sym", shared ? symbol("st2") : plain(column_type::string)}};
    return out;
}

statement_tables only_t1()
{
    auto out = tables(false);
    out.erase("t2");
    return out;
}

TEST(symbol_literals, found_literals)
{
    const struct
    {
        const char * what;
        conditional_expression condition;
        std::vector<found> expected;
    } cases[] = {
        {"column = text", make_condition(equal{}, column("sym"), std::string{"a"}), {{"'a'", "st1"}}},
        {"text = column", make_condition(equal{}, std::string{"a"}, column("sym")), {{"'a'", "st1"}}},
        {"not equal", make_condition(not_equal{}, column("sym"), std::string{"a"}), {{"'a'", "st1"}}},
        {"IN texts", make_condition(in_{}, column("sym"), texts({"a", "b"})), {{R"({"a", "b"})", "st1"}}},
        {"IN numbers",
         make_condition(in_{}, column("sym"),
                        condition_set<std::int64_t>{ordered_set<std::int64_t>::from({1, 2})}),
         {{"{1, 2}", "st1"}}},
        {"number", make_condition(equal{}, column("sym"), std::int64_t{5}), {}},
        {"two symbol columns", make_condition(equal{}, column("sym"), column("sym2")), {}},
        {"string column", make_condition(equal{}, column("str"), std::string{"a"}), {}},
        {"under NOT", make_condition(not_{}, make_condition(equal{}, column("sym"), std::string{"a"})), {}},
        {"under CAST", make_condition(equal{}, make_condition(cast{}, column("sym")), std::string{"a"}), {}},
        {"negated column",
         make_condition(equal{}, make_condition(negation{}, column("sym")), std::string{"a"}),
         {{"'a'", "st1"}}},
        {"column plus number",
         make_condition(equal{}, make_condition(plus{}, column("sym"), std::int64_t{1}), std::string{"a"}),
         {{"'a'", "st1"}}},
        // A symbol joined with a text is a text no symbol table holds.
        {"joined with a text",
         make_condition(equal{}, make_condition(concat{}, column("sym"), std::string{"x"}),
                        std::string{"ax"}),
         {}},
        // A text the rows make has no code either: the node compares the
        // symbol's text with it.
        {"column = a column joined with a text",
         make_condition(equal{}, column("sym"), make_condition(concat{}, column("str"), std::string{"x"})),
         {}},
        {"a column joined with a text != column",
         make_condition(not_equal{}, make_condition(concat{}, column("str"), std::string{"x"}),
                        column("sym")),
         {}},
        {"column != a text joined with the column",
         make_condition(not_equal{}, column("sym"),
                        make_condition(concat{}, std::string{"a"}, column("sym"))),
         {}},
        {"column = two columns joined",
         make_condition(equal{}, column("sym"), make_condition(concat{}, column("str"), column("sym"))),
         {}},
        {"two comparisons",
         make_condition(and_{}, make_condition(equal{}, column("sym"), std::string{"a"}),
                        make_condition(equal{}, column("sym"), std::string{"b"})),
         {{"'a'", "st1"}, {"'b'", "st1"}}},
        {"unknown column", make_condition(equal{}, column("nothing"), std::string{"a"}), {}},
        {"qualified column",
         make_condition(equal{}, qualified("t1", "sym"), std::string{"a"}),
         {{"'a'", "st1"}}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        auto condition = clone(c.condition);
        qualifications = 0;
        EXPECT_EQ(describe(find_symbol_literals(condition, only_t1(), qualifier)), c.expected);
        EXPECT_EQ(condition, c.condition);
        EXPECT_EQ(qualifications, 0);
    }
}

TEST(symbol_literals, literals_refer_into_the_condition)
{
    auto condition = make_condition(and_{}, make_condition(equal{}, column("sym"), std::string{"a"}),
                                    make_condition(in_{}, column("sym"), texts({"b"})));
    const auto literals = find_symbol_literals(condition, only_t1(), qualifier);
    ASSERT_EQ(literals.size(), 2u);
    *literals[0].literal = std::int64_t{7};
    *literals[1].literal = condition_set<std::int64_t>{ordered_set<std::int64_t>::from({8})};
    EXPECT_EQ(condition.print(), "((sym=7) and (sym in {8}))");
}

TEST(symbol_literals, shared_columns_are_qualified)
{
    auto condition = make_condition(equal{}, column("sym"), std::string{"a"});
    const auto literals = find_symbol_literals(condition, tables(true), qualifier);
    EXPECT_EQ(describe(literals), (std::vector<found>{{"'a'", "st1"}, {"'a'", "st2"}}));
    EXPECT_EQ(condition,
              make_condition(and_{}, make_condition(equal{}, qualified("t1", "sym"), std::string{"a"}),
                             make_condition(equal{}, qualified("t2", "sym"), std::string{"a"})));
    // Each record is a literal of one of the qualified copies.
    const auto & node = std::get<condition_binary<and_>>(condition.base()).get();
    EXPECT_EQ(literals[0].literal, &std::get<condition_binary<equal>>(node.lhs.base()).get().rhs);
    EXPECT_EQ(literals[1].literal, &std::get<condition_binary<equal>>(node.rhs.base()).get().rhs);

    // A string column of the other table compares the text as it is: only
    // t1's copy holds a code.
    condition = make_condition(equal{}, column("sym"), std::string{"a"});
    qualifications = 0;
    EXPECT_EQ(describe(find_symbol_literals(condition, tables(false), qualifier)),
              (std::vector<found>{{"'a'", "st1"}}));
    EXPECT_EQ(qualifications, 1);
    EXPECT_EQ(condition,
              make_condition(and_{}, make_condition(equal{}, qualified("t1", "sym"), std::string{"a"}),
                             make_condition(equal{}, qualified("t2", "sym"), std::string{"a"})));
}

// Where both tables read the column through one symbol table, one code
// serves both: the literal is recorded once, the comparison left as it is.
TEST(symbol_literals, one_symbol_table_of_several_tables_needs_no_qualification)
{
    auto statement = tables(true);
    statement["t2"]["sym"] = symbol("st1");
    auto condition = make_condition(in_{}, column("sym"), texts({"a", "b"}));
    qualifications = 0;
    EXPECT_EQ(describe(find_symbol_literals(condition, statement, qualifier)),
              (std::vector<found>{{R"({"a", "b"})", "st1"}}));
    EXPECT_EQ(qualifications, 0);
    EXPECT_EQ(condition, make_condition(in_{}, column("sym"), texts({"a", "b"})));
}

// A qualifier that leaves the comparison as it is keeps its text: no one
// code stands for it in both symbol tables, nor in a column of texts.
TEST(symbol_literals, a_comparison_left_unqualified_keeps_its_text)
{
    const condition_qualifier unchanged = [](const statement_tables &, const conditional_expression & e) {
        return e;
    };
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "two symbol tables" : "a string column");
        auto condition = make_condition(and_{}, make_condition(equal{}, column("sym"), std::string{"a"}),
                                        make_condition(equal{}, column("s1"), std::string{"b"}));
        const auto expected = clone(condition);
        EXPECT_EQ(describe(find_symbol_literals(condition, tables(shared), unchanged)),
                  (std::vector<found>{{"'b'", "st1"}}));
        EXPECT_EQ(condition, expected);
    }
}

TEST(symbol_literals, a_text_side_that_reads_the_rows_is_no_literal)
{
    // sym = ('a' + ((s1 = 'x') + sym2)) with s1 and sym2 only in t1: 'x' is
    // found; the sum reads the rows, so no code stands for it, and the
    // comparison is neither recorded nor qualified (it was recorded, and
    // failed later as a literal that is no string).
    auto inner =
        make_condition(plus{}, make_condition(equal{}, column("s1"), std::string{"x"}), column("sym2"));
    auto condition = make_condition(equal{}, column("sym"), make_condition(plus{}, std::string{"a"}, inner));
    qualifications = 0;
    const auto literals = find_symbol_literals(condition, tables(true), qualifier);
    EXPECT_EQ(condition.print(), "(sym=('a'+((s1='x')+sym2)))");
    EXPECT_EQ(qualifications, 0);
    const auto & node = std::get<condition_binary<equal>>(condition.base()).get();
    const auto & sum = std::get<condition_binary<plus>>(node.rhs.base()).get();
    const auto & first = std::get<condition_binary<plus>>(sum.rhs.base()).get();
    ASSERT_EQ(literals.size(), 1u);
    EXPECT_EQ(literals[0].literal, &std::get<condition_binary<equal>>(first.lhs.base()).get().rhs);
    EXPECT_EQ(literals[0].symtable_name, "st1");
}

TEST(symbol_literals, refusals)
{
    auto condition = make_condition(equal{}, qualified("x", "sym"), std::string{"a"});
    try {
        find_symbol_literals(condition, only_t1(), qualifier);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range & e) {
        EXPECT_STREQ(e.what(), "flat_map::at key not found");
    }
    condition = make_condition(equal{}, qualified("t1", "absent"), std::string{"a"});
    EXPECT_THROW(find_symbol_literals(condition, only_t1(), qualifier), std::out_of_range);

    try {
        get_symbol_literal_value(std::int64_t{5});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error & e) {
        EXPECT_STREQ(e.what(), "Expected symbol literal (string), see '5'.");
    }
    EXPECT_EQ(get_symbol_literal_value(std::string{"abc"}), "abc");
}

// A symbol column without a symbol table (no schema gives one) is neither
// recorded nor qualified over and over.
TEST(symbol_literals, symbol_column_without_a_table)
{
    statement_tables statement;
    statement["t1"] = {{"sym", {column_type::symbol, 0, std::nullopt}}};
    statement["t2"] = {{"sym", {column_type::symbol, 0, std::nullopt}}};
    auto condition = make_condition(equal{}, column("sym"), std::string{"a"});
    EXPECT_TRUE(find_symbol_literals(condition, statement, qualifier).empty());
}

// The resolver's shape: one entry per symbol table, made on first use.
struct fake_resolver
{
    struct symtable
    {
        std::set<std::string> pending_symbols;
    };
    std::map<std::string, symtable> entries;
    symtable & get(const std::string & table) { return entries[table]; }

    std::map<std::string, std::set<std::string>> pending() const
    {
        std::map<std::string, std::set<std::string>> out;
        for (const auto & [name, entry] : entries)
            out[name] = entry.pending_symbols;
        return out;
    }
};

TEST(symbol_literals, registering)
{
    auto condition = make_condition(and_{}, make_condition(in_{}, column("sym"), texts({"a", "b"})),
                                    make_condition(equal{}, column("sym"), std::string{"a"}));
    fake_resolver resolver;
    for (const auto & literal : find_symbol_literals(condition, only_t1(), qualifier))
        register_symbol_name(literal, resolver);
    EXPECT_EQ(resolver.pending(), (std::map<std::string, std::set<std::string>>{{"st1", {"a", "b"}}}));

    // A set of numbers fails after its table's entry has been made.
    auto numbers = make_condition(in_{}, column("sym2"),
                                  condition_set<std::int64_t>{ordered_set<std::int64_t>::from({1, 2})});
    const auto literals = find_symbol_literals(numbers, only_t1(), qualifier);
    ASSERT_EQ(literals.size(), 1u);
    try {
        register_symbol_name(literals[0], resolver);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error & e) {
        EXPECT_STREQ(e.what(), "Expected symbol literal (string), see '{1, 2}'.");
    }
    EXPECT_TRUE(resolver.entries.contains("st3"));
    EXPECT_TRUE(resolver.entries["st3"].pending_symbols.empty());
}

} // namespace YVO_FILE_ID

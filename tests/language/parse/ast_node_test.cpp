#include "language/parse/ast_builders.hpp"

#include <gtest/gtest.h>

namespace yvo::query::ast {
namespace YVO_FILE_ID {

TEST(ast_node, default_is_the_null_literal)
{
    const node value;
    EXPECT_EQ(value.index(), 0u);
    const auto * held = get_if<literal>(value);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->value.index(), 0u);
}

TEST(ast_node, copies_share_records_and_outlive_the_source)
{
    auto first =
        std::make_unique<node>(make_binary_node("+", make_identifier_node("a"), make_uint_literal(1)));
    const node second = *first;
    const auto & a = std::get<wrapped<binary>>(first->base());
    const auto & b = std::get<wrapped<binary>>(second.base());
    EXPECT_TRUE(a.shares(b));
    EXPECT_EQ(b.use_count(), 2);
    first.reset();
    EXPECT_EQ(b.use_count(), 1);
    EXPECT_EQ(describe(second), "+(a, u1)");
}

TEST(ast_node, move_leaves_the_source_empty)
{
    node source = make_call_node("F", {});
    node target = std::move(source);
    EXPECT_TRUE(std::get<wrapped<call>>(source.base()).empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(describe(target), "call f()");
    EXPECT_EQ(get_if<call>(source), nullptr);
}

TEST(ast_node, assignment_releases_the_old_record)
{
    node keep = make_unary_node("NOT", make_identifier_node("x"));
    const auto & record = std::get<wrapped<unary>>(keep.base());
    node other = keep;
    EXPECT_EQ(record.use_count(), 2);
    other = make_null_literal();
    EXPECT_EQ(record.use_count(), 1);
}

TEST(ast_builders, fold_only_operators_and_call_names)
{
    EXPECT_EQ(describe(make_binary_node("AND", make_identifier_node("A"), make_identifier_node("b"))),
              "and(A, b)");
    EXPECT_EQ(describe(make_binary_node("||", make_null_literal(), make_null_literal())), "||(null, null)");
    EXPECT_EQ(describe(make_call_node(join_call_name("A", "B"), {})), "call a.b()");
    EXPECT_EQ(join_call_name("A", std::nullopt), "A");
    EXPECT_EQ(get_if<call>(make_call_node("\xC3\x89T", {}))->name, "\xC3\x89t");
    EXPECT_EQ(get_if<identifier>(make_identifier_node("a.b"))->name, "a.b");
    EXPECT_EQ(get_if<identifier>(make_identifier_node("a.b"))->qualifier, "");
    EXPECT_EQ(describe(make_member_node(make_identifier_node("t"), "Col")), ".(t, Col)");
    EXPECT_EQ(describe(make_qualified_member_node("T", "*")), ".(T, *)");
    EXPECT_EQ(get_if<window>(make_window_node(make_null_literal(), " Partition  BY a "))->specification,
              " Partition  BY a ");
    EXPECT_TRUE(get_if<list>(make_list_node({}))->items.empty());
    EXPECT_TRUE(equal(make_isnull_node(make_identifier_node("a")),
                      make_unary_node("IS NULL", make_identifier_node("a"))));
    EXPECT_EQ(get_if<ip_literal>(make_ip_literal(0xFFFFFFFFu))->address, 0xFFFFFFFFu);
    EXPECT_EQ(describe(make_ternary_node("BETWEEN", make_identifier_node("x"), make_uint_literal(1),
                                         make_uint_literal(2))),
              "between(x, u1, u2)");
}

// Nodes hold an operator as a code; its text is what the tree prints and
// compares, also for a text no code names (trees built by hand) and for
// "==", which the lowerings read as "=".
TEST(ast_builders, operators_keep_the_text_they_were_given)
{
    struct operator_case
    {
        std::string_view given;
        chain_operator code;
        std::string_view text;
    };
    for (const auto & c :
         {operator_case{"AT TIME ZONE", chain_operator::at_time_zone, "at time zone"},
          operator_case{"Not Between", chain_operator::not_between, "not between"},
          operator_case{".", chain_operator::member, "."}, operator_case{"==", chain_operator::equal, "=="},
          operator_case{"=", chain_operator::equal, "="},
          operator_case{"!~*", chain_operator::no_insensitive_match, "!~*"},
          operator_case{"Frobs", chain_operator::none, "frobs"}}) {
        const node made =
            make_binary_node(std::string{c.given}, make_identifier_node("a"), make_uint_literal(1));
        const auto & op = get_if<binary>(made)->op;
        EXPECT_EQ(op.code(), c.code) << c.given;
        EXPECT_EQ(op.text(), c.text) << c.given;
        EXPECT_EQ(describe(made), std::string{c.text} + "(a, u1)") << c.given;
    }
    const auto frobs = make_unary_node("frobs", make_null_literal());
    EXPECT_TRUE(equal(frobs, make_unary_node("FROBS", make_null_literal())));
    EXPECT_FALSE(equal(frobs, make_unary_node("frob", make_null_literal())));
    EXPECT_FALSE(equal(make_binary_node("==", make_null_literal(), make_null_literal()),
                       make_binary_node("=", make_null_literal(), make_null_literal())));
    EXPECT_EQ(describe(make_ternary_node(chain_operator::if_, make_bool_literal(true), make_uint_literal(1),
                                         make_uint_literal(2))),
              "if(true, u1, u2)");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::ast

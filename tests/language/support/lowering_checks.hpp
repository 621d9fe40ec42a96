#pragma once

// What the lowering tests share: a text parsed whole into a node, and the
// check of a lowered tree against its printed form.

#include "language/parse/ast_node_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace yvo::query::testing_support {

// The node of `text`, which must parse to its end.
inline ast::node parse_whole_node(std::string_view text)
{
    ast_node_parser parser{nullptr};
    ast::node node;
    const char * first = text.data();
    EXPECT_TRUE(parser.parse(first, text.data() + text.size(), node)) << text;
    EXPECT_EQ(first, text.data() + text.size()) << text;
    return node;
}

// A text and the tree it lowers to as printed; empty when it lowers to nothing.
struct printed_case
{
    std::string_view text;
    std::string_view printed;
};

template <typename Lowered>
void expect_printed(const std::optional<Lowered> & lowered, const printed_case & expected)
{
    if (expected.printed.empty()) {
        EXPECT_FALSE(lowered.has_value()) << expected.text << " -> " << (lowered ? lowered->print() : "");
        return;
    }
    ASSERT_TRUE(lowered.has_value()) << expected.text;
    EXPECT_EQ(lowered->print(), expected.printed) << expected.text;
}

} // namespace yvo::query::testing_support

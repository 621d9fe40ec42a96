#pragma once

// The plain condition reader against the expression grammar and the
// lowering, on one text: where the reader reads a condition, the grammar
// must read the same one (equal, printing alike) to the same end, recording
// the same expectation text; where it declines, nothing may have moved.
// Shared by the reader's tests and the statement fuzz target.

#include "language/conditions/lower_condition.hpp"
#include "language/grammar/expression.hpp"
#include "language/grammar/plain_condition.hpp"

#include <boost/system/system_error.hpp>

#include <string>
#include <string_view>

namespace yvo::query::testing_support {

// Empty where they agree, else what differs.
inline std::string plain_condition_disagreement(std::string_view text)
{
    constexpr std::string_view before = "(before)";
    std::string_view plain_sink = before;
    grammar::parse_context plain{text, &plain_sink};
    conditional_expression read;
    if (!grammar::parse_plain_condition(plain, read)) {
        if (plain.pos != plain.first) return "declined, but moved";
        if (plain_sink != before) return "declined, but recorded";
        if (!(read == conditional_expression{})) return "declined, but wrote";
        return {};
    }
    std::string_view general_sink = before;
    grammar::parse_context general{text, &general_sink};
    std::optional<conditional_expression> lowered;
    try {
        ast::node node;
        if (grammar::parse_expression(general, node)) lowered = to_conditional_expression(node);
    } catch (const grammar::expectation_failure &) {
        return "read, but the expression grammar fails";
    } catch (const boost::system::system_error &) {
        return "read, but the lowering refuses a pattern";
    }
    if (!lowered) return "read, but the lowering gives nothing";
    if (general.pos != plain.pos)
        return "ends at " + std::to_string(plain.pos - plain.first) + ", the expression grammar at " +
               std::to_string(general.pos - general.first);
    if (general_sink != plain_sink)
        return "records '" + std::string{plain_sink} + "', the expression grammar '" +
               std::string{general_sink} + "'";
    if (lowered->print() != read.print())
        return "reads " + read.print() + ", the lowering gives " + lowered->print();
    // Equal unless a NaN (never equal) is inside.
    if (!(*lowered == read) && read.print().find("nan") == std::string::npos)
        return "prints alike, compares unequal";
    return {};
}

} // namespace yvo::query::testing_support

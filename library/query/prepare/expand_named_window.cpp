#include "query/prepare/expand_named_window.hpp"

#include "language/parse/clone.hpp"
#include "language/parse/expression_walk.hpp"
#include "query/prepare/validate_client_functions.hpp"

#include <algorithm>
#include <variant>

namespace yvo::query {

namespace {

// Calls `visit` on the OVER clause of every window function of the tree,
// LEAD and LAG included, and stops at the first one it refuses. Neither the
// operand of a window function nor a sub-select is entered; the operands of
// LEAD and LAG are. LEAD and LAG expand too: left as written, OVER w would
// run them over the whole table without a word.
template <typename Tree, typename Visit> bool each_window_function(Tree & node, Visit && visit)
{
    if (auto * window = std::get_if<unary_node<window_op>>(&node.base())) return visit(window->get().op.over);
    if (auto * lead = std::get_if<binary_node<lead_op>>(&node.base()); lead && !visit(lead->get().op.over))
        return false;
    if (auto * lag = std::get_if<binary_node<lag_op>>(&node.base()); lag && !visit(lag->get().op.over))
        return false;
    bool ok = true;
    for_each_operand(node, [&](Tree & operand) { ok = ok && each_window_function(operand, visit); });
    return ok;
}

bool refers_to_named_window(const expression & node)
{
    bool refers = false;
    each_window_function(node, [&](const over_clause & over) {
        refers = refers || !over.window_name.empty();
        return true;
    });
    return refers;
}

} // namespace

yvo_error_t expand_named_window::execute() const
{
    const auto & windows = statement_.named_windows;
    for (client_function & item : prepared_.client_functions) {
        if (!refers_to_named_window(item.expression)) continue;
        // The tree's nodes are shared with the parsed statement: expand a
        // copy of its own.
        item.expression = clone(item.expression);
        yvo_error_t refused = yvo_e_ok;
        each_window_function(item.expression, [&](over_clause & over) {
            if (over.window_name.empty()) return true;
            const auto named = std::ranges::find(windows, over.window_name, &over_clause::window_name);
            if (named == windows.end()) {
                prepared_.errors.append_error("Window '{}' referenced but not defined.", over.window_name);
                refused = yvo_e_invalid_argument;
                return false;
            }
            over.partition = named->partition;
            over.range = named->range;
            // The select list's partitions were checked before the names
            // were expanded: a named window's are checked here, by the
            // same rule.
            if (const std::string * missing =
                    partition_column_not_selected(over, prepared_.client_functions)) {
                prepared_.errors.append_error("PARTITION BY column '{}' is not present in SELECT clause.",
                                              *missing);
                refused = yvo_e_invalid_query;
                return false;
            }
            return true;
        });
        if (refused != yvo_e_ok) return refused;
    }
    return yvo_e_ok;
}

} // namespace yvo::query

#include "query/find/find_where_conditions.hpp"

#include "errors/error_string.hpp"
#include "log/emit.hpp"
#include "query/find/execute_find.hpp"
#include "query/find/find_entries.hpp"
#include "query/find/populate_find.hpp"
#include "records/entries/alias.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

void collect_find_nodes_into(conditional_expression & node, std::vector<conditional_expression *> & found)
{
    std::visit(
        [&]<typename Node>(Node & held) {
            if constexpr (std::is_same_v<Node, find_request>) {
                // Copies of a tree share their operation records, so one
                // node may be met again through another condition.
                if (std::ranges::find(found, &node) == found.end()) found.push_back(&node);
            } else if constexpr (requires { held.get().rhs; }) {
                collect_find_nodes_into(held.get().lhs, found);
                collect_find_nodes_into(held.get().rhs, found);
            } else if constexpr (requires { held.get().operand; }) {
                collect_find_nodes_into(held.get().operand, found);
            }
        },
        node.base());
}

} // namespace

std::vector<conditional_expression *>
collect_find_nodes(std::initializer_list<conditional_expression *> trees)
{
    std::vector<conditional_expression *> found;
    for (auto * tree : trees)
        collect_find_nodes_into(*tree, found);
    return found;
}

yvo_error_t find_where_conditions::execute()
{
    // First-visit order, so that the requests go out in the order the
    // statement writes them whatever the allocator did.
    const auto nodes = collect_find_nodes({&prepared_.prewhere, &prepared_.where, &prepared_.post_join_where,
                                           &prepared_.qualified_post_join_where, &prepared_.having});
    for (auto * node : nodes) {
        auto & request = std::get<find_request>(node->base());
        // Tags may keep `$table` parts here: they select per table.
        for (auto & element : request.criteria)
            normalize_request_element(element);
        auto results = execute_find(request, client_, prepared_);
        if (!results) {
            log::emit(log::level::error, "find failed: {}", client::error_string(results.error()));
            return results.error();
        }
        auto values = populate_find(request, results->entries, client_, prepared_);
        if (!values) return values.error();
        for (const auto & [table, entries] : results->table_entries) {
            auto own = populate_find(request, entries, client_, prepared_);
            if (!own) return own.error();
            auto & substitutes = prepared_.tables.at(make_alias(table)).find_substitutes;
            substitutes.try_emplace(node, std::move(*own));
        }
        // Assigned over the node itself: its parents and the substitutes'
        // keys keep pointing at it.
        node->base() = std::move(values->base());
    }
    return yvo_e_ok;
}

} // namespace yvo::query

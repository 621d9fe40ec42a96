#include "query/functions/table_lookups.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/functions/alias_col_index.hpp"
#include "query/functions/lookup.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

namespace yvo::query {

bool is_table_function(const expression & e)
{
    if (const auto * column = std::get_if<identifier>(&e.base()))
        return *column == reserved::identifier::table;
    bool all = true;
    for_each_operand(e, [&all](const expression & operand) { all = all && is_table_function(operand); });
    return all;
}

namespace {

using lookup_node = unary_node<lookup>;

// A table's key names its entry as a key row does: a number or a time by
// its text, a text by its bytes; an array names none.
std::string first_key_text(const timestamped_column & key)
{
    return std::visit(
        [](const auto & storage) -> std::string {
            using value_type = typename std::decay_t<decltype(storage)>::value_type;
            if constexpr (requires(const value_type & v) { lookup_key_text(v); }) {
                if (storage.values.empty()) return {};
                return lookup_key_text(storage.values.front());
            } else {
                return {};
            }
        },
        key.storage);
}

// One table LOOKUP: its key per table into one key column, fetched once.
yvo_error_t fetch_table_lookup(intermediate_results & results, client::node_client_base & client,
                               const client::transaction_token & token, const expression_evaluator & evaluate,
                               const client_function & item, const unary_operation<expression, lookup> & node)
{
    if (!is_table_function(node.operand)) return yvo_e_ok;
    expression_outcome outcome = evaluate(node.operand);
    std::vector<table_column_result> keys;
    if (const auto * code = std::get_if<yvo_error_t>(&outcome)) {
        if (client::is_failure(*code)) return *code;
    } else {
        keys = std::move(std::get<std::vector<table_column_result>>(outcome));
    }

    table_lookup_column fetched{item, node.op.type, {}, nullptr};
    timestamped_column key_column{yvo_query_result_string, aggregation_type::none};
    auto & key_values = std::get<yvo::detail::result_column_storage<shared_buffer>>(key_column.storage);
    // A table without a key value still has its row: an empty key, no value.
    const shared_buffer no_key = make_shared_buffer(slice{});
    for (std::size_t i = 0; i < keys.size(); ++i) {
        fetched.table_rows.try_emplace(std::move(keys[i].table.name), i);
        const std::string text = keys[i].column ? first_key_text(*keys[i].column) : std::string{};
        key_values.push_back(yvo::timespec::null(), text.empty() ? no_key : make_shared_buffer(slice{text}));
    }
    auto [code, values] = apply_lookup(results.errors, node.op, client, token, key_column);
    if (code != yvo_e_ok) return code;
    fetched.values = std::move(values);
    results.table_lookups.emplace_back(node.operand, std::move(fetched));
    return yvo_e_ok;
}

yvo_error_t walk_lookups(intermediate_results & results, client::node_client_base & client,
                         const client::transaction_token & token, const expression_evaluator & evaluate,
                         const client_function & item, const expression & e)
{
    if (const auto * node = std::get_if<lookup_node>(&e.base()))
        return fetch_table_lookup(results, client, token, evaluate, item, node->get());
    yvo_error_t code = yvo_e_ok;
    for_each_operand(e, [&](const expression & operand) {
        if (client::is_failure(code)) return;
        code = walk_lookups(results, client, token, evaluate, item, operand);
    });
    return code;
}

} // namespace

yvo_error_t apply_table_lookups(intermediate_results & results, client::node_client_base & client,
                                const client::transaction_token & token,
                                const expression_evaluator & evaluate)
{
    if (results.client_functions == nullptr) return yvo_e_ok;
    for (const auto & item : *results.client_functions)
        if (const yvo_error_t code = walk_lookups(results, client, token, evaluate, item, item.expression);
            client::is_failure(code))
            return code;
    return yvo_e_ok;
}

std::optional<yvo_point_result_t> evaluate_table_lookup(const expression & key, kernel::column_type type,
                                                        std::string_view table,
                                                        const table_lookup_list & lookups)
{
    // Expressions compare by their query text: the tree has no equality.
    const std::string wanted = key.print();
    const auto found = std::find_if(lookups.begin(), lookups.end(), [&](const auto & entry) {
        return entry.second.type == type && entry.first.print() == wanted;
    });
    if (found == lookups.end()) return std::nullopt;
    const table_lookup_column & fetched = found->second;
    const yvo_point_result_t none{yvo_query_result_none, {0, 0}};
    const auto row = fetched.table_rows.find(table);
    if (row == fetched.table_rows.end() || !fetched.values) return none;
    const std::size_t r = row->second;
    const auto kind = fetched.values->value_type;
    return std::visit(
        [&](const auto & storage) -> yvo_point_result_t {
            using value_type = typename std::decay_t<decltype(storage)>::value_type;
            if (r >= storage.size()) return none;
            const auto & v = storage.values[r];
            if constexpr (std::is_same_v<value_type, std::int64_t>) {
                if (v == null_int64) return none;
                return {kind, {static_cast<std::uint64_t>(v), 0}};
            } else if constexpr (std::is_same_v<value_type, double>) {
                if (std::isnan(v)) return none;
                return {kind, {std::bit_cast<std::uint64_t>(v), 0}};
            } else if constexpr (std::is_same_v<value_type, shared_buffer>) {
                if (!v || v->empty()) return none;
                return {kind, {reinterpret_cast<std::uint64_t>(v->data()), v->size()}};
            } else if constexpr (std::is_same_v<value_type, yvo::timespec>) {
                if (v.is_null()) return none;
                return {kind, {static_cast<std::uint64_t>(v.tv_sec), static_cast<std::uint64_t>(v.tv_nsec)}};
            } else {
                return none;
            }
        },
        fetched.values->storage);
}

} // namespace yvo::query

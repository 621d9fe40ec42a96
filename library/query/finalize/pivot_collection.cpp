#include "query/finalize/pivot_collection.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "log/emit.hpp"

namespace yvo::query::pivoting {

void push_back_row(result_column_storage_variant & destination, const result_column_storage_variant & source,
                   std::size_t i)
{
    std::visit(
        [&](const auto & from) {
            using storage = std::decay_t<decltype(from)>;
            auto & to = std::get<storage>(destination);
            to.push_back(from.timestamps[i], from.values[i]);
        },
        source);
}

namespace {

// The first failure of an operand ends the walk; otherwise the last
// operand's code is the node's. Sub-selects are not entered.
template <typename Visit> yvo_error_t walk_native_functions(const expression & node, Visit & visit)
{
    native_function function;
    if (get_native_function(node, function)) return visit(function);
    yvo_error_t code = yvo_e_ok;
    bool stopped = false;
    for_each_operand(node, [&](const expression & operand) {
        if (stopped) return;
        code = walk_native_functions(operand, visit);
        stopped = client::is_failure(code);
    });
    return code;
}

} // namespace

yvo_error_t collect_value_columns(intermediate_results & results, result_column_map & columns,
                                  const alias<std::string> & table, std::size_t pivot_rows,
                                  collected_columns & collected)
{
    const auto take = [&](const native_function & function) -> yvo_error_t {
        const identifier & column = function.column;
        if (!column.name.empty() && column.name.front() == '$') return yvo_e_ok;
        if (!column.qualifier.empty() && column.qualifier != table.name) return yvo_e_ok;
        native_function key{aggregation_type::none, column};
        key.column.qualifier = table.name;
        key.column.qualifier_id = table.id;
        const auto found = columns.find(key);
        if (found == columns.end()) return yvo_e_ok;
        const std::size_t rows = found->second ? found->second->size() : 0;
        if (rows != pivot_rows) {
            log::emit(log::level::error,
                      "Got columns '{}' and '{}' from the table '{}' to pivot that have different sizes ({} and {})",
                      results.pivot ? results.pivot->name : std::string{}, column.name, table.name, pivot_rows,
                      rows);
            results.errors.append_error("Unsupported PIVOT operation due to columns of different sizes");
            return yvo_e_internal_local;
        }
        collected.try_emplace(column.name, found->second);
        columns.erase(found);
        return yvo_e_ok;
    };
    for (const named_expression & item : results.pivot_expressions) {
        if (const yvo_error_t code = walk_native_functions(item.expression, take); code != yvo_e_ok) {
            collected.clear();
            return code;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting

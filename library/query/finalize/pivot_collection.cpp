#include "query/finalize/pivot_collection.hpp"

#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "query/finalize/pivot_keys.hpp"

#include <fmt/format.h>

namespace yvo::query::pivoting {

std::string pivoted_name(const std::string & text, const std::string & column)
{
    return fmt::format("{}.{}", text, column);
}

native_function pivoted_key(const std::string & name)
{
    native_function key{aggregation_type::none, identifier{}};
    key.column.qualifier = reserved::table::multitables.name;
    key.column.qualifier_id = reserved::table::multitables.id;
    key.column.name = name;
    return key;
}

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

void scatter_rows(const timestamped_column & source, std::span<const std::size_t> places,
                  std::span<timestamped_column * const> targets, std::span<const std::size_t> counts)
{
    std::visit(
        [&](const auto & from) {
            using storage = std::decay_t<decltype(from)>;
            // Each target grows once to its final length; then row i is
            // written at its target's cursor.
            std::vector<storage *> to(targets.size(), nullptr);
            std::vector<std::size_t> cursors(targets.size(), 0);
            for (std::size_t place = 0; place < targets.size(); ++place) {
                if (counts[place] == 0) continue;
                storage & target = std::get<storage>(targets[place]->storage);
                cursors[place] = target.size();
                target.timestamps.resize(target.size() + counts[place]);
                target.values.resize(target.timestamps.size());
                to[place] = &target;
            }
            for (std::size_t i = 0; i < places.size(); ++i) {
                const std::size_t place = places[i];
                if (place == no_place) continue;
                storage & target = *to[place];
                const std::size_t at = cursors[place]++;
                target.timestamps[at] = from.timestamps[i];
                target.values[at] = from.values[i];
            }
        },
        source.storage);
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
                      "Got columns '{}' and '{}' from the table '{}' to pivot that have different sizes ({} "
                      "and {})",
                      results.pivot ? results.pivot->name : std::string{}, column.name, table.name,
                      pivot_rows, rows);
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
    // Grouped by key columns, each value's rows keep their keys, selected
    // or not, to be grouped by.
    if (pivot_groups_by_keys(results))
        for (const std::string & name : group_key_names(results, table.name))
            if (const yvo_error_t code = take(native_function{aggregation_type::none, identifier{name}});
                code != yvo_e_ok) {
                collected.clear();
                return code;
            }
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting

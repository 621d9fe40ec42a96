#include "query/finalize/client_function_mapping.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/expression_sources.hpp"
#include "query/finalize/pivot_layout.hpp"
#include "query/functions/sub_select_columns.hpp"
#include "query/prepare/expression_column_category.hpp"
#include "query_results/expressions/execute_expression.hpp"
#include "query_results/expressions/shared_quantiles.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cstddef>

namespace yvo::query {
namespace {

std::size_t column_size_of(const client_function_column & entry) noexcept
{
    return entry.rows();
}

// A constant's own column on the times of `reference` (its layout's, when it
// stands for one): its first value repeated (or its surplus values dropped)
// to as many points.
std::shared_ptr<timestamped_column> spread_constant(const timestamped_column & constant,
                                                    const timestamped_column & reference,
                                                    const timeline * layout)
{
    auto copy = std::make_shared<timestamped_column>(constant);
    const auto spread_on = [&copy](const auto & times) {
        std::visit(
            [&times](auto & own) {
                const auto first = own.values.front();
                own.timestamps.assign(times.begin(), times.end());
                own.values.resize(own.timestamps.size(), first);
            },
            copy->storage);
    };
    if (layout != nullptr)
        spread_on(*layout);
    else
        std::visit([&spread_on](const auto & target) { spread_on(target.timestamps); }, reference.storage);
    return copy;
}

// The item's expression is one column read as it is: a column of PIVOT's
// that stands for its layout reaches row building so.
bool reads_one_column(const client_function & function) noexcept
{
    const auto * column = std::get_if<identifier>(&function.expression.base());
    return column != nullptr && column->json_path.empty();
}

bool has_sub_select(const intermediate_results & results)
{
    return std::ranges::any_of(*results.client_functions, [](const client_function & item) {
        return column_category(item.expression) == expression_column_category::sub_select;
    });
}

} // namespace

const date::time_zone * output_time_zone(const client::node_client_base & client)
{
    const auto [code, zone] = client.get_timezone();
    if (code != yvo_e_ok || zone == nullptr) return nullptr;
    if (zone == date::locate_zone("Etc/UTC")) return nullptr;
    return zone;
}

namespace detail {

void align_column_lengths(std::vector<client_function_column> & columns)
{
    std::size_t longest = 0;
    bool mismatch = false;
    for (const auto & entry : columns) {
        const std::size_t size = column_size_of(entry);
        if (size == longest) continue;
        mismatch = longest != 0;
        longest = std::max(longest, size);
    }
    if (!mismatch) return;
    const yvo_point_result_t none{yvo_query_result_none, {0, 0}};
    for (auto & entry : columns) {
        entry.lay_out();
        if (!entry.column) continue;
        entry.column->reserve(longest);
        for (std::size_t size = entry.column->size(); size < longest; ++size)
            entry.column->insert_point(yvo::timespec::null(), none);
    }
}

void broadcast_constants(client_function_columns & output)
{
    const auto constants = output.find(reserved::table::none.name);
    if (constants == output.end()) return;
    for (auto & [key, columns] : output) {
        if (key == constants->first || columns.empty() || !columns.front().column) continue;
        // Held apart from the list, which grows below.
        const std::shared_ptr<const timestamped_column> reference = columns.front().column;
        const std::shared_ptr<const timeline> layout = columns.front().layout;
        for (const auto & constant : constants->second) {
            if (column_size_of(constant) == 0) continue;
            columns.push_back(
                {constant.function, spread_constant(*constant.column, *reference, layout.get())});
        }
    }
    if (output.size() > 1) output.erase(constants);
}

} // namespace detail

tl::expected<client_function_columns, yvo_error_t>
native_to_client_functions(intermediate_results & results, client::node_client_base & client,
                           const client::transaction_token & token)
{
    client_function_columns output;
    if (results.client_functions == nullptr) return output;

    const bool combined = results.group_by.columns.empty() && !results.group_by_table;
    const std::size_t table_count = results.tables == nullptr ? 0 : results.tables->size();
    const bool merged = is_asof_join(results.join) || (results.aggregated && table_count > 1 && combined);

    expression_context context = make_expression_context(results.errors, results, client, token);
    shared_quantiles quantiles;
    for (const client_function & function : *results.client_functions)
        quantiles.list(function.expression);
    context.quantiles = &quantiles;
    // PIVOT's columns that stand for their layout are handed on so when an
    // item reads one as it is; any other item reads its columns laid out.
    sparse_columns & sparse = results.sparse_pivoted;
    pivoting::sparse_layouts layouts{results};
    for (const client_function & function : *results.client_functions) {
        if (!reads_one_column(function))
            if (const yvo_error_t code =
                    layouts.lay_out_read_by(function.expression, results.native_columns, sparse);
                code != yvo_e_ok)
                return tl::unexpected(code);
        expression_outcome outcome = execute_expression(context, function.expression, combined);
        if (const auto * code = std::get_if<yvo_error_t>(&outcome)) return tl::unexpected(*code);
        for (auto & entry : std::get<table_column_results>(outcome)) {
            if (!entry.column) continue;
            const std::string & key = merged ? reserved::table::multitables.name : entry.table.name;
            std::shared_ptr<const timeline> layout;
            if (sparse.timeline_of(*entry.column) != nullptr) layout = sparse.times;
            output[key].push_back({function, std::move(entry.column), std::move(layout)});
        }
    }

    for (auto & [key, columns] : output) {
        if (key != reserved::table::none.name) detail::align_column_lengths(columns);
    }
    detail::broadcast_constants(output);
    if (has_sub_select(results)) lay_out_items(output);
    if (const yvo_error_t code = append_sub_select_columns(results, client, token, output); code != yvo_e_ok)
        return tl::unexpected(code);
    return output;
}

} // namespace yvo::query

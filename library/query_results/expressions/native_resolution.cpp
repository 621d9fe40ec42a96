#include "query_results/expressions/execute_expression.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/columns/column_aggregation.hpp"
#include "query_results/columns/column_json_index.hpp"
#include "query_results/expressions/table_names.hpp"
#include "query_results/fill/table_ranges.hpp"
#include "query_results/window/window_driver.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace yvo::query {
namespace {

using column_ptr = std::shared_ptr<timestamped_column>;
using column_guess = std::optional<kernel::column_type>;

// The type make_empty_column reads as unknown.
constexpr auto unknown_column_type = static_cast<kernel::column_type>(0xFF);

bool is_reserved_name(std::string_view name) noexcept
{
    return !name.empty() && name.front() == '$';
}

bool is_all_time(std::span<const yvo::time::interval> ranges) noexcept
{
    return ranges.size() == 1 && ranges.front() == all_time_range;
}

column_ptr axis_column(expression_context::timestamps times)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp, aggregation_type::none);
    auto & storage = std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage);
    storage.values.assign(times.begin(), times.end());
    storage.timestamps = std::move(times);
    return column;
}

// A JSON path selects inside plain columns and string columns; an
// aggregated column of another kind is kept as it is.
bool takes_json_path(const timestamped_column & column, const native_function & f) noexcept
{
    return !f.column.json_path.empty() &&
           (f.aggregation == aggregation_type::none || column.value_type == yvo_query_result_string);
}

column_ptr aggregated_by(column_ptr column, aggregation_type type)
{
    if (type == aggregation_type::none) return column;
    return apply_aggregation(column, type);
}

native_function with_aggregation(const native_function & f, aggregation_type type)
{
    native_function other = f;
    other.aggregation = type;
    return other;
}

} // namespace

std::shared_ptr<timestamped_column> make_table_column(shared_buffer text,
                                                      expression_context::timestamps timestamps)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_string, aggregation_type::none);
    auto & storage = std::get<yvo::detail::result_column_storage<shared_buffer>>(column->storage);
    storage.values.assign(timestamps.size(), text);
    storage.timestamps = std::move(timestamps);
    return column;
}

std::optional<expression_context::timestamps>
extract_native_members_visitor::reconstruct_timestamps(const alias<std::string> & table) const
{
    if (!context_.table_timestamps) return std::nullopt;
    return context_.table_timestamps(table);
}

std::shared_ptr<timestamped_column>
extract_native_members_visitor::make_version_column(const alias<std::string> & table,
                                                    const native_function & f) const
{
    auto times = reconstruct_timestamps(table);
    if (!times) times.emplace(1, yvo::timespec{0, 0});
    if (!context_.version_text) return nullptr;
    const auto kind = f.column.name == reserved::identifier::api_version.name ? version_column::api
                                                                              : version_column::server;
    const std::optional<std::string> text = context_.version_text(kind);
    if (!text || text->empty()) return nullptr;
    return make_table_column(make_shared_buffer(slice{std::string_view{*text}}), std::move(*times));
}

std::string_view extract_native_members_visitor::statement_name(const std::string & key) const
{
    if (!statement_names_made_) {
        statement_names_.reserve(context_.tables.size());
        for (const auto & t : context_.tables)
            statement_names_.try_emplace(t.key.name, t.name.name);
        statement_names_made_ = true;
    }
    const auto found = statement_names_.find(std::string_view{key});
    return found == statement_names_.end() ? std::string_view{key} : found->second;
}

std::shared_ptr<timestamped_column>
extract_native_members_visitor::make_column(const alias<std::string> & table, native_function f) const
{
    f.column.qualifier = table.name;
    f.column.qualifier_id = table.id;
    const result_column_map & natives = *context_.native_columns;

    if (const auto found = natives.find(f); found != natives.end()) {
        if (found->second && takes_json_path(*found->second, f))
            return apply_json_index(found->second, f.column.json_path);
        return found->second;
    }
    const auto other = with_aggregation(
        f, f.aggregation == aggregation_type::none ? aggregation_type::array_accum : aggregation_type::none);
    if (const auto found = natives.find(other); found != natives.end())
        return f.aggregation == aggregation_type::none ? found->second
                                                       : apply_aggregation(found->second, f.aggregation);

    const std::string & name = f.column.name;
    if (name == reserved::identifier::timestamp.name) {
        auto times = reconstruct_timestamps(table);
        if (!times) return nullptr;
        return aggregated_by(axis_column(std::move(*times)), f.aggregation);
    }
    if (name == reserved::identifier::table.name) {
        auto times = reconstruct_timestamps(table);
        if (!times) return nullptr;
        return make_table_column(make_shared_buffer(slice{statement_name(table.name)}), std::move(*times));
    }
    if (name == reserved::identifier::api_version.name || name == reserved::identifier::server_version.name)
        return make_version_column(table, f);
    if (!context_.raw_column) return nullptr;
    column_ptr column = context_.raw_column(f.column);
    if (!column) return nullptr;
    // The aggregation reads the selected members: the index comes first.
    if (takes_json_path(*column, f)) column = apply_json_index(column, f.column.json_path);
    return aggregated_by(std::move(column), f.aggregation);
}

namespace {

// The type a table that has no value suggests for the empty column.
class type_guess
{
  public:
    type_guess(const expression_context & context, const native_function & f, bool reducing) noexcept
        : context_{context}, f_{f}, reducing_{reducing}
    {
    }

    void update(std::size_t table_index)
    {
        const std::string & name = f_.column.name;
        if (!is_reserved_name(name)) {
            if (context_.column_type)
                if (const auto type = context_.column_type(table_index, name)) guess_ = *type;
            return;
        }
        if (name == reserved::identifier::timestamp.name)
            guess_ = kernel::column_type::timestamp;
        else if (!reducing_ && name == reserved::identifier::rowid.name)
            guess_ = kernel::column_type::int64;
        else
            guess_ = kernel::column_type::string;
    }

    const column_guess & value() const noexcept { return guess_; }

  private:
    const expression_context & context_;
    const native_function & f_;
    bool reducing_;
    column_guess guess_;
};

column_ptr empty_column(const expression_context & context, const native_function & f,
                        const column_guess & guess, bool reduce_tables)
{
    auto column = make_empty_column(f.aggregation, guess.value_or(unknown_column_type));
    const group_clause * group = context.group_by;
    if (group == nullptr || !group->has_duration() || !group->columns.empty() || context.group_by_timestamp)
        return column;
    if (is_all_time(context.time_ranges)) return column;
    if (context.asof_join || (context.aggregated && context.tables.size() > 1 && reduce_tables)) {
        const std::vector<yvo::time::interval> ranges(context.time_ranges.begin(), context.time_ranges.end());
        column->fill_empty_ranges(ranges, group->duration, group->start);
        return column;
    }
    column->emplace_aggregation(aggregation::partial_result{}, yvo::timespec::null(), 1,
                                timestamped_column::emplace_style::append);
    return column;
}

} // namespace

table_column_results extract_native_members_visitor::resolve_native_function(const native_function & f) const
{
    table_column_results result;
    if (!f.column.qualifier.empty()) {
        const alias<std::string> table{f.column.qualifier_id, f.column.qualifier};
        column_ptr column = make_column(table, f);
        if (!column) column = std::make_shared<timestamped_column>(yvo_query_result_none, f.aggregation);
        result.push_back({table, std::move(column)});
        return result;
    }

    const bool reducing = reduce_tables_ && f.aggregation != aggregation_type::none;
    if (!reducing && is_reserved_name(f.column.name) && context_.asof_join) {
        const result_column_map & natives = *context_.native_columns;
        if (natives.empty()) return result;
        const bool is_timestamp = f.column.name == reserved::identifier::timestamp.name;
        if (is_timestamp || f.column.name == reserved::identifier::table.name) {
            const auto & first = *natives.begin()->second;
            expression_context::timestamps times = std::visit(
                [](const auto & storage) { return expression_context::timestamps{storage.timestamps}; },
                first.storage);
            const auto & multitables = reserved::table::multitables;
            result.push_back(
                {multitables, is_timestamp ? axis_column(std::move(times))
                                           : make_table_column(make_shared_buffer(
                                                                   slice{std::string_view{multitables.name}}),
                                                               std::move(times))});
            return result;
        }
    }

    type_guess guess{context_, f, reducing};
    if (reducing) {
        const auto fold = [&result](const alias<std::string> & table, const column_ptr & column) {
            if (result.empty()) {
                result.push_back({table, std::make_shared<timestamped_column>(*column)});
                return;
            }
            result.front().table = fold_table_names(result.front().table, table);
            result.front().column = apply_reduce(result.front().column, column);
        };
        for (std::size_t i = 0; i < context_.tables.size(); ++i) {
            const auto & table = context_.tables[i];
            if (table.lookup_only) continue;
            if (column_ptr column = make_column(table.key, f))
                fold(table.key, column);
            else
                guess.update(i);
        }
        if (column_ptr column = make_column(reserved::table::multitables, f))
            fold(reserved::table::multitables, column);
        if (result.empty() && guess.value())
            result.push_back(
                {reserved::table::none, empty_column(context_, f, guess.value(), reduce_tables_)});
        return result;
    }

    result.reserve(context_.tables.size() + 1);
    for (std::size_t i = 0; i < context_.tables.size(); ++i) {
        const auto & table = context_.tables[i];
        if (table.lookup_only) continue;
        if (column_ptr column = make_column(table.key, f))
            result.push_back({table.key, std::move(column)});
        else
            guess.update(i);
    }
    if (column_ptr column = make_column(reserved::table::multitables, f))
        result.push_back({reserved::table::multitables, std::move(column)});
    if (result.empty())
        result.push_back({reserved::table::none, empty_column(context_, f, guess.value(), reduce_tables_)});
    return result;
}

} // namespace yvo::query

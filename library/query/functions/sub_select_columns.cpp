#include "query/functions/sub_select_columns.hpp"

#include "client/readers/ts_aggregate_column.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/functions/sub_select_moments.hpp"
#include "query/prepare/expression_column_category.hpp"
#include "query/select/aggregation_columns.hpp"
#include "time/calendar_offset.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace yvo::query {

namespace {

using range_times = yvo::detail::result_column_storage<yvo::timespec>;

// Where the key holds the row times a range bound reads: the column of the
// first item that is the bare column of that name.
const range_times * range_column(const std::vector<client_function_column> & columns,
                                 const identifier & bound)
{
    for (const auto & entry : columns) {
        const auto * column = std::get_if<identifier>(&entry.function.expression.base());
        if (column == nullptr || column->name != bound.name) continue;
        if (!entry.column) return nullptr;
        return std::get_if<range_times>(&entry.column->storage);
    }
    return nullptr;
}

struct bound_source
{
    std::optional<yvo::timespec> fixed;
    const range_times * column = nullptr;
    std::optional<time::duration> offset;
};

// 0 and the ranges, or yvo_e_invalid_query for a bound column the key does
// not have, or one that holds no timestamp per row.
yvo_error_t fill_requests(const sub_select & query, const std::vector<client_function_column> & columns,
                          std::size_t rows, std::vector<aggregation::request> & requests)
{
    bound_source begin;
    bound_source end;
    if (const auto * fixed = std::get_if<timespec>(&query.range_begin))
        begin.fixed = *fixed;
    else
        begin.column = range_column(columns, std::get<identifier>(query.range_begin));
    if (const auto * fixed = std::get_if<timespec>(&query.range_end))
        end.fixed = *fixed;
    else if (const auto * offset = std::get_if<time::duration>(&query.range_end))
        end.offset = *offset;
    else
        end.column = range_column(columns, std::get<identifier>(query.range_end));
    const auto reaches = [rows](const bound_source & s) {
        return s.fixed || s.offset || (s.column != nullptr && s.column->size() >= rows);
    };
    if (!reaches(begin) || !reaches(end)) return yvo_e_invalid_query;

    requests.assign(rows, aggregation::request{{}, query.select.aggregation});
    for (std::size_t i = 0; i < rows; ++i) {
        yvo::timespec from = begin.fixed ? *begin.fixed : begin.column->values[i];
        yvo::timespec to;
        if (end.fixed) {
            to = *end.fixed;
        } else if (end.offset) {
            // Every unit of the offset, on the calendar.
            const auto moved = time::add_offset(from, *end.offset);
            if (!moved) return yvo_e_invalid_query;
            to = *moved;
        } else {
            to = end.column->values[i];
        }
        if (to < from) std::swap(from, to);
        requests[i].range = {from, to};
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t append_sub_select_columns(intermediate_results & results, client::node_client_base & client,
                                      const client::transaction_token & token,
                                      client_function_columns & output)
{
    if (results.client_functions == nullptr || results.tables == nullptr) return yvo_e_ok;
    for (const client_function & item : *results.client_functions) {
        if (column_category(item.expression) != expression_column_category::sub_select) continue;
        const auto * node = std::get_if<variant::recursive_wrapper<sub_select>>(&item.expression.base());
        if (node == nullptr) return yvo_e_invalid_query;
        const sub_select & query = node->get();

        static const table_map none;
        const table_info * table = find_sub_select_table(
            *results.tables, results.sub_select_tables != nullptr ? *results.sub_select_tables : none,
            query.table);
        if (table == nullptr) return yvo_e_internal_local;
        kernel::column_type type = kernel::column_type::timestamp;
        if (!(query.select.column.name == reserved::identifier::timestamp.name &&
              query.select.column.json_path.empty())) {
            const auto & schema = table->table_columns.columns;
            const auto column = schema.find(query.select.column.name);
            if (column == schema.end()) return yvo_e_internal_local;
            type = column->second.type;
        }
        const yvo::alias<> table_alias = make_alias(query.table);
        // The column aggregation finds the column by its exact name.
        const std::string & column_name = query.select.column.name;

        for (auto & [key, columns] : output) {
            const std::size_t rows =
                columns.empty() || !columns.front().column ? 0 : columns.front().column->size();
            if (rows == 0) continue;
            std::vector<aggregation::request> requests;
            if (const yvo_error_t code = fill_requests(query, columns, rows, requests); code != yvo_e_ok)
                return code;
            auto partials =
                client::ts_aggregate_column(client, token, table_alias, column_name, type, requests);
            if (!partials) {
                if (client::is_failure(partials.error())) return partials.error();
                continue;
            }
            if (const yvo_error_t code = read_lost_moments_from_rows(client, token, table_alias, column_name,
                                                                     type, requests, *partials);
                code != yvo_e_ok)
                return code;
            const auto kind =
                detail::aggregation_result_kind(query.select.aggregation, detail::value_kind_of(type));
            auto made = std::make_shared<timestamped_column>(kind, query.select.aggregation);
            made->reserve(partials->size());
            for (const auto & partial : *partials)
                made->emplace_aggregation(partial, 1, timestamped_column::emplace_style::append);
            made->stable_sort();
            columns.push_back({item, std::move(made)});
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query

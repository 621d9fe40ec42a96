#pragma once

// Helpers of the replay tests: sub-queries by hand, and result rows read back
// as text so that whole books compare at once.

#include "language/parse/parsed_select.hpp"
#include "query/finance/order_columns.hpp"
#include "query/statement/row_results.hpp"

#include <fmt/format.h>

#include <bit>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace yvo::finance::testing {

// SELECT <columns> FROM <tables>: "*" alone for the star form.
inline query::ast::parsed_select select_of(std::vector<std::string> tables,
                                           std::vector<std::string> columns = {"*"})
{
    query::ast::parsed_select select;
    for (const std::string & column : columns) {
        const auto as = column.find(" AS ");
        if (as == std::string::npos) {
            select.select_list.emplace_back(query::identifier{column});
        } else {
            query::client_function item{query::identifier{column.substr(0, as)}};
            item.alias = column.substr(as + 4);
            select.select_list.push_back(std::move(item));
        }
    }
    for (const std::string & table : tables)
        select.from.left_tables.emplace_back(query::named_identifier{"", query::identifier{table}});
    return select;
}

inline std::string cell_text(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_none:
        return "null";
    case yvo_query_result_double:
        return fmt::format("{}", std::bit_cast<double>(cell.payload[0]));
    case yvo_query_result_int64:
        return fmt::format("{}", static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_timestamp:
        return cell.payload[1] == 0
                   ? fmt::format("{}", static_cast<std::int64_t>(cell.payload[0]))
                   : fmt::format("{}.{:09d}", static_cast<std::int64_t>(cell.payload[0]), cell.payload[1]);
    case yvo_query_result_string:
        return std::string{reinterpret_cast<const char *>(cell.payload[0]),
                           static_cast<std::size_t>(cell.payload[1])};
    default:
        return "?";
    }
}

// Each row as its cells' texts joined by " ".
inline std::vector<std::string> rows_text(const query::row_results & rows)
{
    std::vector<std::string> out;
    for (const yvo_point_result_t * cells : rows.rows) {
        std::string line;
        for (std::size_t c = 0; c < rows.column_names.size(); ++c) {
            if (c != 0) line += ' ';
            line += cell_text(cells[c]);
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Each row of a fetcher's columns as its cells' texts joined by " ".
inline std::vector<std::string> rows_text(const order_columns & columns)
{
    std::vector<std::string> out(results_rows_count(columns));
    for (const order_column & column : columns)
        std::visit(
            [&](const auto & cells) {
                for (std::size_t r = 0; r < out.size() && r < cells.size(); ++r) {
                    using cell_type = typename std::decay_t<decltype(cells)>::value_type;
                    if (!out[r].empty()) out[r] += ' ';
                    if constexpr (std::is_same_v<cell_type, yvo::timespec>)
                        out[r] += fmt::format("{}.{:09d}", cells[r].tv_sec, cells[r].tv_nsec);
                    else if constexpr (std::is_same_v<cell_type, yvo::slice>)
                        out[r] += cells[r].as_string_view();
                    else
                        out[r] += fmt::format("{}", cells[r]);
                }
            },
            column);
    return out;
}

} // namespace yvo::finance::testing

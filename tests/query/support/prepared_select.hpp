#pragma once

// A SELECT parsed from text, and a prerequest filled by hand as the table
// and select-list passes would leave it: for the tests of the passes that
// run after them.

#include "language/parse/parse_query.hpp"
#include "query/statement/prerequest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query::test_support {

inline ast::parsed_select parse_select(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    const auto code = parse_query(slice{text}, statement, message);
    EXPECT_FALSE(code) << text << ": " << message;
    auto * select = std::get_if<ast::parsed_select>(&statement);
    EXPECT_NE(select, nullptr) << text;
    return select == nullptr ? ast::parsed_select{} : std::move(*select);
}

struct column_spec
{
    std::string name;
    kernel::column_type type;
};

// Enters the table under its name, its columns indexed in the order given;
// flags 0 makes a table without timestamps.
inline void add_table(prerequest & prepared, const std::string & name,
                      const std::vector<column_spec> & columns, std::uint64_t flags = 1,
                      const std::string & alias = {})
{
    merge_table(prepared.tables, make_alias(name), table_origin::from,
                make_alias(alias.empty() ? name : alias));
    auto & info = prepared.tables.at(make_alias(name)).table_columns;
    info.flags = flags;
    std::uint64_t index = 0;
    for (const auto & [column, type] : columns)
        info.columns.emplace(column, kernel::column_info{type, index++, {}});
}

// The select list as the output list, each item at its position.
inline void take_select_list(const ast::parsed_select & statement, prerequest & prepared)
{
    std::uint64_t position = 0;
    for (const auto & item : statement.select_list) {
        prepared.client_functions.push_back(item);
        prepared.client_functions.back().column_index = position++;
    }
}

} // namespace yvo::query::test_support

#pragma once

#include "query/parse/parse_query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::testing {

// The record of a statement that must parse.
template <typename Record>
Record parse_as(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    const auto code = parse_query(slice{text}, statement, message);
    EXPECT_FALSE(code) << text << ": " << message;
    const auto * record = std::get_if<Record>(&statement);
    EXPECT_NE(record, nullptr) << text << " gave index " << statement.index();
    return record == nullptr ? Record{} : *record;
}

// The first line of the report of a statement that must fail.
inline std::string failure_of(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    const auto code = parse_query(slice{text}, statement, message);
    EXPECT_TRUE(code) << text;
    return message.substr(0, message.find('\n'));
}

// The first line of a report that expects `text`.
inline std::string expected(std::string_view text) { return "At line 1: expected " + std::string{text} + "."; }

// Table sources as "name/alias", else their index.
inline std::vector<std::string> source_names(const table_source_list & sources)
{
    std::vector<std::string> out;
    for (const auto & source : sources)
    {
        const auto * named = std::get_if<named_identifier>(&source);
        out.push_back(named != nullptr ? named->table.str() + "/" + named->alias : std::to_string(source.index()));
    }
    return out;
}

} // namespace yvo::query::testing

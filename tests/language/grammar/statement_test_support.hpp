#pragma once

#include "language/parse/parse_query.hpp"

#include <gtest/gtest.h>

#include <span>

#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::testing {

// The record of a statement that must parse.
template <typename Record> Record parse_as(std::string_view text)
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

// The whole report of a statement that must fail.
inline std::string report_of(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    const auto code = parse_query(slice{text}, statement, message);
    EXPECT_TRUE(code) << text;
    return message;
}

// The caret's column in the report of a statement that must fail.
inline std::size_t caret_column(std::string_view text)
{
    const std::string message = report_of(text);
    const auto line = message.rfind('\n');
    return line == std::string::npos ? std::string::npos : message.size() - line - 2;
}

// The first line of a report that expects `text`.
inline std::string expected(std::string_view text)
{
    return "At line 1: expected " + std::string{text} + ".";
}

// A statement that must fail with `expected_text`, the caret at `column`.
struct refusal
{
    refusal(std::string_view text_, std::string_view expected_text_, std::size_t column_)
        : text{text_}, expected_text{expected_text_}, column{column_}
    {
    }

    std::string text;
    std::string expected_text;
    std::size_t column;
};

inline void expect_refusals(std::span<const refusal> cases)
{
    for (const auto & c : cases) {
        EXPECT_EQ(failure_of(c.text), expected(c.expected_text)) << c.text;
        EXPECT_EQ(caret_column(c.text), c.column) << c.text;
    }
}

// Table sources as "name/alias", else their index.
inline std::vector<std::string> source_names(const table_source_list & sources)
{
    std::vector<std::string> out;
    for (const auto & source : sources) {
        const auto * named = std::get_if<named_identifier>(&source);
        out.push_back(named != nullptr ? named->table.str() + "/" + named->alias
                                       : std::to_string(source.index()));
    }
    return out;
}

} // namespace yvo::query::testing

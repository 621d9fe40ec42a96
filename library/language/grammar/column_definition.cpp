#include "language/grammar/column_definition.hpp"

#include "language/grammar/identifiers.hpp"

#include <array>

namespace yvo::query::grammar {

namespace {

bool parse_symbol_table(parse_context & context, std::string & table)
{
    backtrack rule{context};
    std::string name;
    if (!context.character('(')) return false;
    context.skip();
    if (!parse_identifier_string(context, name) || !context.character(')')) return false;
    table = std::move(name);
    return rule.keep(true);
}

// A parenthesised size, read and dropped.
bool parse_dropped_size(parse_context & context)
{
    backtrack rule{context};
    std::uint64_t size = 0;
    if (!context.character('(')) return false;
    context.skip();
    return rule.keep(context.raw_unsigned(size) && context.character(')'));
}

} // namespace

const symbols_parser<kernel::column_type> & column_types()
{
    using kernel::column_type;
    static constexpr std::array<std::pair<std::string_view, column_type>, 9> rows{{
        {"BINARY", column_type::blob},
        {"BLOB", column_type::blob},
        {"FLOAT", column_type::double_},
        {"DOUBLE", column_type::double_},
        {"BIGINT", column_type::int64},
        {"INT64", column_type::int64},
        {"STRING", column_type::string},
        {"TIMESTAMP", column_type::timestamp},
        {"SYMBOL", column_type::symbol},
    }};
    static const symbols_parser<column_type> table{"column_type", rows};
    return table;
}

bool parse_column_definition(parse_context & context, column_description & column)
{
    context.record("column_name");
    context.skip();
    std::string name;
    context.expect(parse_identifier_string(context, name));
    kernel::column_type type{};
    context.expect(column_types().parse(context, type));
    std::string table;
    if (const char * before = context.pos; !parse_symbol_table(context, table)) context.pos = before;
    if (const char * before = context.pos; !parse_dropped_size(context)) context.pos = before;
    column = make_column_description(name, type, table);
    return true;
}

} // namespace yvo::query::grammar

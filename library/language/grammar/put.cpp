#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/find.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/point.hpp"

namespace yvo::query::grammar {

namespace {

// Whether the content suits the entry type; a DOUBLE entry's integer becomes
// the nearest real first.
bool content_suits_type(ast::parsed_put & statement)
{
    using kernel::entry_type;
    point_value & content = statement.content;
    switch (statement.type) {
    case entry_type::blob:
    case entry_type::string:
        return std::holds_alternative<std::string>(content);
    case entry_type::integer:
        return std::holds_alternative<std::int64_t>(content);
    case entry_type::double_:
        if (const auto * whole = std::get_if<std::int64_t>(&content)) content = static_cast<double>(*whole);
        return std::holds_alternative<double>(content);
    case entry_type::timestamp:
        return std::holds_alternative<timespec>(content);
    default:
        return false;
    }
}

} // namespace

bool parse_put_statement(parse_context & context, ast::parsed_put & statement)
{
    if (!context.whole_word("PUT")) return false;
    ast::parsed_put read;
    expect_symbol(context, entry_types(), read.type);
    context.record("identifier");
    expect_lexeme(context, [&] { return parse_identifier_string(context, read.alias); });
    context.record("content");
    context.expect(parse_point(context, read.content));
    context.record("incompatible type");
    context.skip();
    context.expect(content_suits_type(read));
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

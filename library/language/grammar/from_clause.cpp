#include "language/grammar/from_clause.hpp"

#include "language/grammar/find.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/separated_list.hpp"

#include <fmt/format.h>

namespace yvo::query::grammar {

namespace {

constexpr std::string_view list_description = "<list>";

// A FIND read as a table source, refused past the point of no return when it
// asks for anything but tables. The refusal is the failure's description and
// the sink is emptied, so the report quotes the refusal where it would quote
// an expected text.
bool parse_find_source(parse_context & context, find_request & request)
{
    // Reported where the source begins: right behind a comma, before blanks.
    const char * start = context.pos;
    context.skip();
    find_request read;
    if (!parse_find_statement(context, read)) return false;
    if (std::string refusal = validate_find_request(read); !refusal.empty()) {
        context.record({});
        throw expectation_failure{start, refusal};
    }
    request = std::move(read);
    return true;
}

// AS_TABLES ( FIND(...) ), unchecked.
bool parse_as_tables_source(parse_context & context, as_tables_request & source)
{
    if (!context.whole_word("AS_TABLES")) return false;
    static const std::string open = quoted_description("(");
    static const std::string close = quoted_description(")");
    context.expect(context.character('('), open);
    find_request read;
    {
        backtrack find{context};
        context.expect(find.keep(parse_find_statement(context, read)));
    }
    context.expect(context.character(')'), close);
    source.request = std::move(read);
    return true;
}

// name [AS alias]; the name by the form's identifier rule. Read where the
// source keeps it: a name that fails softly leaves `table` untouched, and
// what follows it either succeeds or ends the parse.
bool parse_named_table(parse_context & context, named_identifier & table,
                       bool (*name)(parse_context &, identifier &))
{
    backtrack rule{context};
    context.skip();
    if (!name(context, table.table)) return false;
    if (context.whole_word("AS")) {
        context.skip();
        context.expect(parse_identifier_string(context, table.alias));
    } else
        table.alias.clear();
    return rule.keep(true);
}

// FIND(...), then in the qualified form AS_TABLES(FIND(...)), then a name.
bool parse_source(parse_context & context, table_source & value, bool qualified)
{
    if (find_request request; parse_find_source(context, request)) {
        value = std::move(request);
        return true;
    }
    if (as_tables_request request; qualified && parse_as_tables_source(context, request)) {
        value = std::move(request);
        return true;
    }
    auto * table = std::get_if<named_identifier>(&value);
    if (table == nullptr) table = &value.emplace<named_identifier>();
    return parse_named_table(context, *table, qualified ? parse_qualified_identifier : parse_identifier);
}

bool parse_source_list(parse_context & context, table_source_list & sources, std::string_view text,
                       bool qualified)
{
    context.skip();
    context.record(text);
    context.expect(
        parse_separated(context, sources,
                        [&](table_source & value) { return parse_source(context, value, qualified); }),
        list_description);
    return true;
}

} // namespace

std::string validate_find_request(const find_request & request)
{
    for (const auto & criterion : request.criteria) {
        const auto * type = std::get_if<find_request::entry_type>(&criterion);
        if (type != nullptr && type->type != kernel::entry_type::ts)
            return fmt::format("no type, found type: {}", kernel::printed_name(type->type));
    }
    return {};
}

bool parse_table_sources(parse_context & context, table_source_list & sources)
{
    return parse_source_list(context, sources, "table_name or FIND(...), ...", false);
}

bool parse_qualified_table_sources(parse_context & context, table_source_list & sources)
{
    return parse_source_list(context, sources, "table_name or FIND(...) or AS_TABLES(FIND(...)), ...", true);
}

} // namespace yvo::query::grammar

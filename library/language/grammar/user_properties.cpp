#include "language/grammar/admin_statements.hpp"
#include "language/grammar/common_clauses.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/separated_list.hpp"

namespace yvo::query::grammar {

namespace {

constexpr std::string_view assignment_text = "key='value', ...";

// name = 'value': fails softly without a name; a missing "=" is placed right
// after the name.
bool parse_property_assignment(parse_context & context, ast::user_property_assignment & assignment)
{
    ast::user_property_assignment read;
    {
        backtrack name{context};
        context.skip();
        if (!name.keep(parse_identifier_string(context, read.name))) return false;
    }
    context.record("'='");
    const char * after_name = context.pos;
    if (!context.character('=')) {
        context.pos = after_name;
        context.fail(unnamed_rule);
    }
    context.record("'value'");
    expect_lexeme(context, [&] { return parse_quoted_string(context, read.value); });
    assignment = std::move(read);
    return true;
}

// WORD USER_PROPERTY key {, key}: a comma not followed by a key is left
// unread.
template <typename Record>
bool parse_property_keys_statement(parse_context & context, std::string_view word, std::string_view text,
                                   Record & statement)
{
    if (!distinguishing_words(context, word, text, "USER_PROPERTY")) return false;
    Record read;
    context.record("key, ...");
    context.expect(parse_separated(context, read.keys, [&](std::string & key) {
        context.skip();
        return parse_identifier_string(context, key);
    }));
    statement = std::move(read);
    return true;
}

} // namespace

bool parse_set_user_properties_statement(parse_context & context, ast::parsed_set_user_properties & statement)
{
    if (!distinguishing_words(context, "SET", "USER_PROPERTY", "USER_PROPERTY")) return false;
    ast::parsed_set_user_properties read;
    for (;;) {
        context.record(assignment_text);
        ast::user_property_assignment assignment;
        context.expect(parse_property_assignment(context, assignment));
        read.assignments.push_back(std::move(assignment));
        context.record("','");
        if (!optional_character(context, ',')) break;
    }
    statement = std::move(read);
    return true;
}

bool parse_show_user_properties_statement(parse_context & context,
                                          ast::parsed_show_user_properties & statement)
{
    return parse_property_keys_statement(context, "SHOW", show_statements_text, statement);
}

bool parse_drop_user_properties_statement(parse_context & context,
                                          ast::parsed_drop_user_properties & statement)
{
    return parse_property_keys_statement(context, "DROP", drop_statements_text, statement);
}

} // namespace yvo::query::grammar

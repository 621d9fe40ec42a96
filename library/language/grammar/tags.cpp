#include "language/grammar/admin_statements.hpp"
#include "language/grammar/common_clauses.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

namespace {

// 'tag' {, 'tag'}: required, reported right after TAGS; a comma not followed
// by a tag is left unread.
void parse_tag_names(parse_context & context, std::vector<std::string> & tags)
{
    // A missing first tag leaves the position right after TAGS.
    context.expect(parse_quoted_names(context, tags));
}

// WORD TAGS 'tag', ... KEYWORD sources
template <typename Record>
bool parse_tag_change(parse_context & context, std::string_view word, std::string_view towards,
                      Record & statement)
{
    if (!context.whole_word(word)) return false;
    expect_recorded_keyword(context, "TAGS", "TAGS");
    Record read;
    parse_tag_names(context, read.tags);
    expect_recorded_keyword(context, towards, towards);
    context.expect(parse_table_sources(context, read.tables));
    statement = std::move(read);
    return true;
}

} // namespace

bool parse_get_tags_statement(parse_context & context, ast::parsed_get_tags & statement)
{
    if (!context.whole_word("GET")) return false;
    expect_recorded_keyword(context, "TAGS", "TAGS");
    expect_recorded_keyword(context, "FROM", "FROM");
    ast::parsed_get_tags read;
    context.expect(parse_table_sources(context, read.tables));
    statement = std::move(read);
    return true;
}

bool parse_attach_tags_statement(parse_context & context, ast::parsed_attach_tags & statement)
{
    return parse_tag_change(context, "ATTACH", "TO", statement);
}

bool parse_detach_tags_statement(parse_context & context, ast::parsed_detach_tags & statement)
{
    return parse_tag_change(context, "DETACH", "FROM", statement);
}

} // namespace yvo::query::grammar

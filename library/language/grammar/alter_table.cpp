#include "language/grammar/column_definition.hpp"
#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/separated_list.hpp"

namespace yvo::query::grammar {

namespace {

bool parse_required_identifier(parse_context & context, std::string & name)
{
    context.skip();
    return parse_identifier_string(context, name);
}

// old TO new: every part is required, the first name included.
bool parse_column_renaming(parse_context & context, column_renaming & renaming)
{
    context.record("column_name TO new_column_name");
    column_renaming read;
    context.expect(parse_required_identifier(context, read.column_name));
    expect_recorded_keyword(context, "TO", "TO");
    context.record("new_column_name");
    context.expect(parse_required_identifier(context, read.new_column_name));
    renaming = std::move(read);
    return true;
}

} // namespace

bool parse_alter_table_statement(parse_context & context, ast::parsed_alter_table & statement)
{
    if (!distinguishing_words(context, "ALTER", "TABLE or USER", "TABLE")) return false;
    ast::parsed_alter_table read;
    context.expect(parse_table_sources(context, read.tables));
    context.record("ADD, DROP, RENAME or SET");
    if (context.whole_word("ADD")) {
        context.record("column_name column_type, ...");
        parse_separated(context, read.columns_to_add, [&](column_description & column) {
            return parse_column_definition(context, column);
        });
    } else if (context.whole_word("DROP")) {
        expect_recorded_keyword(context, "COLUMN", "COLUMN");
        context.record("column_name, ...");
        context.expect(parse_separated(context, read.columns_to_drop, [&](std::string & name) {
            return parse_required_identifier(context, name);
        }));
    } else if (context.whole_word("RENAME")) {
        expect_recorded_keyword(context, "COLUMN", "COLUMN");
        parse_separated(context, read.column_renamings,
                        [&](column_renaming & renaming) { return parse_column_renaming(context, renaming); });
    } else if (context.whole_word("SET")) {
        expect_recorded_keyword(context, "TTL", "TTL");
        optional_character(context, '=');
        context.record("ttl (with duration unit)");
        time::duration ttl;
        expect_lexeme(context, [&] { return parse_datetime_duration(context, ttl); });
        read.ttl = duration_to_seconds(ttl);
        read.ttl_subsecond_ns = duration_subsecond_nanoseconds(ttl);
    } else {
        context.fail(unnamed_rule);
    }
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

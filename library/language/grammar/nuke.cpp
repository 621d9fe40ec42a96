#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

bool parse_nuke_statement(parse_context & context, ast::parsed_nuke & statement)
{
    if (!context.whole_word("NUKE")) return false;
    expect_recorded_keyword(context, "BUCKET", "BUCKET");
    expect_recorded_keyword(context, "WITH", "WITH");
    context.record("ID or OFFSET");
    ast::parsed_nuke read;
    if (context.whole_word("ID")) {
        context.record("id");
        expect_lexeme(context, [&] { return parse_quoted_string(context, read.bucket_id); });
    } else if (context.whole_word("OFFSET")) {
        context.record("offset");
        expect_lexeme(context, [&] { return context.raw_signed(read.offset); });
        expect_recorded_keyword(context, "FROM", "FROM");
        expect_recorded_keyword(context, "TABLE", "TABLE");
        context.record("table_name");
        expect_lexeme(context, [&] { return parse_identifier_string(context, read.table_name); });
    } else {
        context.fail(unnamed_rule);
    }
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

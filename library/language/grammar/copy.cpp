#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/select.hpp"

namespace yvo::query::grammar {

namespace {

constexpr file_format_words export_format_words{"DELIMITER", "QUOTE", "ESCAPE", "WITH_HEADER"};

// A word without a whole-word test; a miss is reported where the previous
// element ended, before the blanks.
void expect_plain_word(parse_context & context, std::string_view word)
{
    const char * before = context.pos;
    if (context.no_case(word)) return;
    context.pos = before;
    context.fail(unnamed_rule);
}

// [OVERWRITE [[=] TRUE|FALSE]]: true unless FALSE is written.
bool parse_overwrite_clause(parse_context & context)
{
    if (!context.whole_word("OVERWRITE")) return true;
    bool value = true;
    backtrack truth{context};
    optional_character(context, '=');
    truth.keep(parse_boolean_word(context, value));
    return value;
}

} // namespace

bool parse_copy_statement(parse_context & context, ast::parsed_copy_select & statement)
{
    if (!context.whole_word("COPY")) return false;
    ast::parsed_copy_select read;
    context.record("(SELECT...)");
    expect_character(context, '(');
    context.expect(parse_select_statement(context, read.select));
    context.record("')'");
    expect_character(context, ')');
    context.record("'INTO'");
    expect_plain_word(context, "INTO");
    context.record("output file path");
    expect_lexeme(context, [&] { return parse_quoted_string(context, read.path); });
    context.record("'FORMAT'");
    expect_plain_word(context, "FORMAT");
    optional_character(context, '=');
    context.record("format");
    parse_file_format(context, read.format_args, export_format_words);
    context.record("OVERWRITE or ;");
    read.overwrite = parse_overwrite_clause(context);
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

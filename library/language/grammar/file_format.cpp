#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/escaped_char.hpp"
#include "language/grammar/required_tokens.hpp"

#include <array>

namespace yvo::query::grammar {

namespace {

// 'c': one character or one of the five escapes between apostrophes, after
// blanks. An escape must be closed at once: the backslash is not retried as
// the character itself.
bool parse_character_literal(parse_context & context, char & value)
{
    backtrack rule{context};
    context.skip();
    if (!context.raw_character('\'')) return false;
    char read = 0;
    if (!parse_escaped_char(context, read)) {
        if (context.at_end() || context.peek() == '\'') return false;
        read = *context.pos++;
    }
    if (!context.raw_character('\'')) return false;
    value = read;
    return rule.keep(true);
}

// KEYWORD [=] 'c' [,]: absent without the keyword, else the character is
// required, with `text` recorded before it.
bool parse_character_option(parse_context & context, std::string_view keyword, std::string_view text,
                            char & value)
{
    if (keyword.empty() || !context.whole_word(keyword)) return false;
    optional_character(context, '=');
    context.record(text);
    context.skip();
    context.expect(parse_character_literal(context, value));
    optional_character(context, ',');
    return true;
}

// KEYWORD [[=] TRUE|FALSE] [,]: true when no truth value follows.
bool parse_header_option(parse_context & context, std::string_view keyword, bool & value)
{
    if (!context.whole_word(keyword)) return false;
    bool read = true;
    {
        backtrack truth{context};
        optional_character(context, '=');
        truth.keep(parse_boolean_word(context, read));
    }
    value = read;
    optional_character(context, ',');
    return true;
}

// The options in any order, each at most once, at least one: passes over the
// options not yet taken until a pass takes none.
bool parse_format_options(parse_context & context, ast::file_format_args & args,
                          const file_format_words & words)
{
    std::array<bool, 4> taken{};
    bool any = false;
    for (bool progress = true; progress;) {
        progress = false;
        if (!taken[0] && parse_character_option(context, words.delimiter, "delimiter value", args.delimiter))
            progress = taken[0] = true;
        else if (!taken[1] &&
                 parse_character_option(context, words.quote, "quote character value", args.quote))
            progress = taken[1] = true;
        else if (!taken[2] &&
                 parse_character_option(context, words.escape, "escape character value", args.escape))
            progress = taken[2] = args.escape_named = true;
        else if (!taken[3] && parse_header_option(context, words.header, args.has_header))
            progress = taken[3] = true;
        any = any || progress;
    }
    return any;
}

} // namespace

void parse_file_format(parse_context & context, ast::file_format_args & args, const file_format_words & words)
{
    ast::file_format_args read;
    backtrack word{context};
    if (context.no_case("CSV"))
        read.format = ast::file_format::csv;
    else if (context.no_case("TSV"))
        read = {ast::file_format::tsv, '\t', '"', '\\', true};
    else if (context.no_case("PARQUET"))
        read.format = ast::file_format::parquet;
    else {
        context.pos = word.mark();
        expect_character(context, '[');
        const char * inside = context.pos;
        if (!parse_format_options(context, read, words)) {
            context.pos = inside;
            context.fail(unnamed_rule);
        }
        context.record("']'");
        expect_character(context, ']');
    }
    word.keep(true);
    args = read;
}

} // namespace yvo::query::grammar

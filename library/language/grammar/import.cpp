#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/statement_keywords.hpp"

#include <array>

namespace yvo::query::grammar {

namespace {

constexpr file_format_words import_format_words{"DELIMITER", "QUOTE_CHARACTER", {}, "FIRST_ROW_IS_HEADER"};

// A mode word from its table after blanks, required.
template <typename T> void expect_mode(parse_context & context, const keyword_set<T> & table, T & value)
{
    context.skip();
    context.expect(table.match(context, value));
}

// [ 'uri' {, 'uri'} ]
void parse_uri_list(parse_context & context, ast::uri_list & uris)
{
    context.record("'['");
    expect_character(context, '[');
    context.record("'uri' (, ...)");
    std::vector<std::string> read;
    expect_lexeme(context, [&] { return parse_quoted_names(context, read); });
    context.record("'uri' (, ...) or ]");
    expect_character(context, ']');
    uris.assign(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

// Each option: its keyword (the only element that may be missing), an
// optional "=", its value and an optional ",".
bool parse_import_option(parse_context & context, std::size_t option, ast::parsed_import_table & read)
{
    switch (option) {
    case 0:
        if (!context.whole_word("format")) return false;
        optional_character(context, '=');
        context.record("format");
        parse_file_format(context, read.format, import_format_words);
        break;
    case 1:
        if (!context.whole_word("DEDUPLICATE")) return false;
        optional_character(context, '=');
        context.record("deduplication mode (DROP, UPSERT, DISABLED)");
        expect_mode(context, deduplication_mode_parser(), read.deduplication_mode);
        break;
    case 2:
        if (!context.whole_word("PUSH_MODE")) return false;
        optional_character(context, '=');
        context.record("push mode (FAST, ASYNC)");
        expect_mode(context, push_mode_parser(), read.push_mode);
        break;
    case 3:
        context.record("uris");
        if (!context.whole_word("uris")) return false;
        optional_character(context, '=');
        parse_uri_list(context, read.uris);
        break;
    default: {
        if (!context.whole_word("MAX_ERRORS")) return false;
        optional_character(context, '=');
        context.record("max error count");
        std::uint32_t count = 0;
        expect_lexeme(context, [&] { return context.raw_unsigned(count); });
        read.max_errors = count;
        break;
    }
    }
    optional_character(context, ',');
    return true;
}

} // namespace

bool parse_import_statement(parse_context & context, ast::parsed_import_table & statement)
{
    if (!context.whole_word("IMPORT")) return false;
    ast::parsed_import_table read;
    expect_recorded_keyword(context, "INTO", "INTO");
    context.record("table_name");
    expect_lexeme(context, [&] { return parse_identifier_string(context, read.table_name); });
    expect_recorded_keyword(context, "FILES", "FILES");
    context.record("'('");
    expect_character(context, '(');

    // The options in any order, each at most once: a repeated option is left
    // for the closing parenthesis to refuse.
    const char * options = context.pos;
    std::array<bool, 5> taken{};
    bool any = false;
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t option = 0; option < taken.size() && !progress; ++option)
            if (!taken[option] && parse_import_option(context, option, read)) progress = taken[option] = true;
        any = any || progress;
    }
    if (!any) {
        context.pos = options;
        context.fail(unnamed_rule);
    }
    context.record("')'");
    expect_character(context, ')');
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

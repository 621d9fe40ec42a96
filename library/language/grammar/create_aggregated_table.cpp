#include "language/grammar/client_functions.hpp"
#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/window.hpp"

namespace yvo::query::grammar {

namespace {

// KEYWORD [=] duration, recording `keyword` before the word and `text`
// before the duration; whole seconds, or `absent` without the clause. What
// lies below the seconds goes to `subsecond_ns` when one is given.
std::int64_t parse_seconds_clause(parse_context & context, std::string_view keyword, std::string_view text,
                                  std::int64_t absent, std::int64_t * subsecond_ns = nullptr)
{
    context.record(keyword);
    if (!context.whole_word(keyword)) return absent;
    optional_character(context, '=');
    context.record(text);
    time::duration span;
    expect_lexeme(context, [&] { return parse_datetime_duration(context, span); });
    if (subsecond_ns != nullptr) *subsecond_ns = duration_subsecond_nanoseconds(span);
    return duration_to_seconds(span);
}

// A literal word without a whole-word test, required.
void expect_glued_word(parse_context & context, std::string_view word)
{
    context.skip();
    context.expect(context.no_case(word));
}

} // namespace

bool parse_create_aggregated_table_statement(parse_context & context,
                                             ast::parsed_create_aggregated_table & statement)
{
    {
        backtrack words{context};
        if (!words.keep(context.whole_word("CREATE") && context.whole_word("AGGREGATED"))) return false;
    }
    expect_recorded_keyword(context, "TABLE", "TABLE");
    ast::parsed_create_aggregated_table read;
    read.if_not_exists = parse_if_not_exists(context);
    context.record("table_name");
    expect_lexeme(context, [&] { return parse_identifier_string(context, read.table_name); });
    context.record("(column_name column_type, ...)");
    expect_character(context, '(');
    parse_column_definitions(context, read.columns);
    expect_character(context, ')');

    context.record("SAMPLE_SIZE");
    if (context.whole_word("SAMPLE_SIZE")) {
        optional_character(context, '=');
        context.record("sample_size");
        expect_lexeme(context, [&] { return context.raw_unsigned(read.sample_size); });
    }
    read.watermark = parse_seconds_clause(context, "WATERMARK", "watermark (with duration unit)", 0);
    parse_tags_clause(context, read.tags);
    read.ttl = parse_seconds_clause(context, "TTL", "ttl (with duration unit)", ts_ttl_disabled,
                                    &read.ttl_subsecond_ns);
    context.expect(parse_window_clause(context, read.window));
    expect_glued_word(context, "AS");
    expect_glued_word(context, "SELECT");
    context.expect(parse_aggregated_table_function_list(context, read.functions));
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/select.hpp"

#include <optional>

namespace yvo::query::grammar {

namespace {

// Whole milliseconds, and what lies below them in nanoseconds.
std::int64_t parse_shard_size_clause(parse_context & context, std::int64_t & submillisecond_ns)
{
    context.record("SHARD_SIZE");
    if (!context.whole_word("SHARD_SIZE")) return default_shard_size;
    optional_character(context, '=');
    context.record("shard_size");
    context.skip();
    if (time::duration size; parse_datetime_duration(context, size)) {
        submillisecond_ns = duration_submillisecond_nanoseconds(size);
        return duration_to_milliseconds(size);
    }
    context.expect(context.whole_word("INFINITE"));
    return infinite_shard_size;
}

// The whole seconds, and what lies below them in nanoseconds.
std::int64_t parse_ttl_clause(parse_context & context, std::int64_t & subsecond_ns)
{
    context.record("TTL");
    if (!context.whole_word("TTL")) return ts_ttl_disabled;
    optional_character(context, '=');
    context.record("ttl");
    time::duration ttl;
    expect_lexeme(context, [&] { return parse_datetime_duration(context, ttl); });
    subsecond_ns = duration_subsecond_nanoseconds(ttl);
    return duration_to_seconds(ttl);
}

} // namespace

bool parse_create_table_statement(parse_context & context, ast::parsed_create_table & statement)
{
    if (!distinguishing_words(context, "CREATE", "TABLE, AGGREGATED TABLE or USER", "TABLE")) return false;
    ast::parsed_create_table read;
    context.record("[IF NOT EXISTS] table_name");
    read.if_not_exists = parse_if_not_exists(context);
    if (read.if_not_exists) context.record("table_name");
    expect_lexeme(context, [&] { return parse_identifier_string(context, read.table_name); });
    context.record("($timestamp, column_name, ...) or SELECT");

    context.skip();
    const char * options = context.pos;
    bool has_columns = false;
    if (optional_character(context, '(')) {
        parse_column_definitions(context, read.columns);
        expect_character(context, ')');
        has_columns = true;
    }
    read.shard_size = parse_shard_size_clause(context, read.shard_size_submillisecond_ns);
    parse_tags_clause(context, read.tags);
    read.ttl = parse_ttl_clause(context, read.ttl_subsecond_ns);
    {
        backtrack as{context};
        if (as.keep(context.no_case("AS"))) {
            ast::parsed_select query;
            context.expect(parse_select_statement(context, query));
            read.select = std::move(query);
        }
    }
    if (has_columns == read.select.has_value()) {
        context.pos = options;
        context.fail(unnamed_rule);
    }
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

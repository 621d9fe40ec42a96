#include "language/grammar/common_clauses.hpp"

#include "language/grammar/column_definition.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"

#include <limits>

namespace yvo::query::grammar {

namespace {

// Nanoseconds of a calendar span, exact: every term stays far inside 128 bits.
__int128 span_nanoseconds(const time::duration & d) noexcept
{
    const __int128 months = static_cast<__int128>(d.years) * 12 + d.months;
    const __int128 seconds = months * 2'629'746 + static_cast<__int128>(d.days) * 86'400 + d.seconds;
    return seconds * 1'000'000'000 + d.nanoseconds;
}

std::int64_t clamp_to_int64(__int128 value, std::int64_t above) noexcept
{
    if (value > std::numeric_limits<std::int64_t>::max()) return above;
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

bool optional_character(parse_context & context, char c) noexcept
{
    backtrack rule{context};
    return rule.keep(context.character(c));
}

bool parse_if_not_exists(parse_context & context)
{
    if (!context.whole_word("IF")) return false;
    expect_recorded_keyword(context, "NOT", "NOT");
    expect_recorded_keyword(context, "EXISTS", "EXISTS");
    return true;
}

void parse_tags_clause(parse_context & context, std::vector<std::string> & tags)
{
    context.record("WITH");
    if (!context.whole_word("WITH")) return;
    expect_recorded_keyword(context, "TAGS", "TAGS");
    context.record("'='");
    expect_character(context, '=');
    context.record("'['");
    expect_character(context, '[');
    context.record("quoted_tag_name or ']'");
    std::vector<std::string> read;
    std::string tag;
    context.skip();
    if (parse_quoted_string(context, tag)) {
        read.push_back(std::move(tag));
        for (;;) {
            context.record("',' or ']'");
            if (!context.character(',')) break;
            context.record("quoted_tag_name");
            expect_lexeme(context, [&] { return parse_quoted_string(context, tag); });
            read.push_back(std::move(tag));
        }
    }
    expect_character(context, ']');
    tags = std::move(read);
}

void parse_column_definitions(parse_context & context, std::vector<column_description> & columns)
{
    std::vector<column_description> read;
    for (;;) {
        column_description column;
        context.expect(parse_column_definition(context, column));
        read.push_back(std::move(column));
        context.record("',' or ')'");
        backtrack comma{context};
        if (!context.character(',')) break;
        comma.keep(true);
    }
    columns = std::move(read);
}

bool parse_quoted_names(parse_context & context, std::vector<std::string> & names)
{
    std::vector<std::string> read;
    std::string name;
    {
        backtrack first{context};
        context.skip();
        if (!first.keep(parse_quoted_string(context, name))) return false;
    }
    read.push_back(std::move(name));
    for (;;) {
        backtrack next{context};
        if (!context.character(',')) break;
        context.skip();
        if (!parse_quoted_string(context, name)) break;
        next.keep(true);
        read.push_back(std::move(name));
    }
    for (auto & each : read)
        names.push_back(std::move(each));
    return true;
}

bool parse_boolean_word(parse_context & context, bool & value) noexcept
{
    backtrack rule{context};
    if (context.no_case("TRUE"))
        value = true;
    else if (context.no_case("FALSE"))
        value = false;
    else
        return false;
    return rule.keep(true);
}

std::int64_t duration_to_milliseconds(const time::duration & d) noexcept
{
    // Just below the unbounded shard size: a span too long for 64 bits must
    // not read as INFINITE.
    return clamp_to_int64(span_nanoseconds(d) / 1'000'000, std::numeric_limits<std::int64_t>::max() - 1);
}

std::int64_t duration_to_seconds(const time::duration & d) noexcept
{
    return clamp_to_int64(span_nanoseconds(d) / 1'000'000'000, std::numeric_limits<std::int64_t>::max());
}

std::int64_t duration_subsecond_nanoseconds(const time::duration & d) noexcept
{
    return static_cast<std::int64_t>(span_nanoseconds(d) % 1'000'000'000);
}

std::int64_t duration_submillisecond_nanoseconds(const time::duration & d) noexcept
{
    return static_cast<std::int64_t>(span_nanoseconds(d) % 1'000'000);
}

} // namespace yvo::query::grammar

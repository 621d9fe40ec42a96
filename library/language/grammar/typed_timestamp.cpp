#include "language/grammar/typed_timestamp.hpp"

#include "language/grammar/sql_timestamp.hpp"

namespace yvo::query::grammar::typed_timestamp {

namespace {

template <std::int64_t Unit> void cast(timespec & value) noexcept
{
    value.tv_nsec = value.tv_nsec / Unit * Unit;
}

} // namespace

bool parse_timespec_cast(parse_context & context, timespec & value)
{
    backtrack rule{context};
    if (!context.raw_text("::")) return false;
    if (context.raw_whole_word("TIMESTAMP_NS")) return rule.keep(true);
    if (context.raw_whole_word("TIMESTAMP_MS")) {
        cast<1'000'000>(value);
        return rule.keep(true);
    }
    if (context.raw_whole_word("TIMESTAMP_S")) {
        cast<1'000'000'000>(value);
        return rule.keep(true);
    }
    return false;
}

bool parse_quoted_timestamp(parse_context & context, timespec & value)
{
    backtrack rule{context};
    timespec read;
    if (!context.raw_character('\'') || !parse_sql_timestamp(context, read) || !context.raw_character('\''))
        return false;
    parse_timespec_cast(context, read);
    value = read;
    return rule.keep(true);
}

} // namespace yvo::query::grammar::typed_timestamp

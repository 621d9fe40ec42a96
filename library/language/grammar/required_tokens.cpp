#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

void expect_character(parse_context & context, char c)
{
    if (context.character(c)) return;
    context.fail(quoted_description(std::string_view{&c, 1}));
}

void expect_recorded_character(parse_context & context, std::string_view text, char c)
{
    context.record(text);
    expect_character(context, c);
}

void expect_keyword(parse_context & context, std::string_view word)
{
    if (context.whole_word(word)) return;
    context.fail(quoted_description(word));
}

void expect_recorded_keyword(parse_context & context, std::string_view text, std::string_view word)
{
    context.record(text);
    expect_keyword(context, word);
}

bool distinguishing_words(parse_context & context, std::string_view first, std::string_view text,
                          std::string_view second)
{
    backtrack rule{context};
    if (!context.whole_word(first)) return false;
    context.record(text);
    return rule.keep(context.whole_word(second));
}

} // namespace yvo::query::grammar

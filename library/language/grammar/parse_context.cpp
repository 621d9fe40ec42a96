#include "language/grammar/parse_context.hpp"

namespace yvo::query::grammar {

std::string quoted_description(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '"').append(text).append(1, '"');
    return out;
}

expectation_failure::expectation_failure(const char * where, std::string_view what)
    : std::runtime_error{"expectation failure"}, where_{where}, what_{what}
{
}

bool parse_context::raw_character(char c) noexcept
{
    if (pos == last || *pos != c) return false;
    ++pos;
    return true;
}

bool parse_context::raw_text(std::string_view text) noexcept
{
    if (left() < text.size() || std::string_view{pos, text.size()} != text) return false;
    pos += text.size();
    return true;
}

bool parse_context::raw_no_case(std::string_view text) noexcept
{
    if (left() < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (to_lower(pos[i]) != to_lower(text[i])) return false;
    }
    pos += text.size();
    return true;
}

bool parse_context::raw_whole_word(std::string_view word) noexcept
{
    const char * start = pos;
    if (!raw_no_case(word)) return false;
    if (pos != last && is_word_char(*pos))
    {
        pos = start;
        return false;
    }
    return true;
}

bool parse_context::whole_word(std::string_view word) noexcept
{
    const char * start = pos;
    skip();
    if (raw_whole_word(word)) return true;
    pos = start;
    return false;
}

void parse_context::fail(std::string_view what) const
{
    throw expectation_failure{pos, what};
}

parse_context::nesting::nesting(parse_context & context, const char * at) : context_{context}
{
    if (++context_.depth_ > max_depth)
    {
        --context_.depth_;
        context_.pos = at;
        context_.record(too_deep);
        context_.fail(too_deep);
    }
}

} // namespace yvo::query::grammar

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

void parse_context::fail(std::string_view what) const
{
    throw expectation_failure{pos, what};
}

parse_context::nesting::nesting(parse_context & context, const char * at) : context_{context}
{
    if (++context_.depth_ > max_depth) {
        --context_.depth_;
        context_.pos = at;
        context_.record(too_deep);
        context_.fail(too_deep);
    }
}

} // namespace yvo::query::grammar

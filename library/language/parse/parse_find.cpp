#include "language/parse/parse_find.hpp"

#include "language/grammar/find.hpp"

#include <exception>

namespace yvo::query {

std::tuple<bool, find_request, std::string> parse_find(std::string_view text)
{
    std::string_view expected;
    find_request request;
    bool matched = false;
    try {
        grammar::parse_context context{text, &expected};
        context.skip();
        matched = grammar::parse_find_statement(context, request);
        if (matched) {
            context.skip();
            matched = context.at_end();
        }
    } catch (const std::exception &) {
        matched = false;
    }
    if (!matched) request.criteria.clear();
    return {matched, std::move(request), std::string{expected}};
}

} // namespace yvo::query

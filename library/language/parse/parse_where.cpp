#include "language/parse/parse_where.hpp"

#include "language/grammar/condition.hpp"

#include <boost/system/system_error.hpp>

#include <exception>

namespace yvo::query {

std::tuple<bool, conditional_expression, std::string> parse_where(std::string_view text)
{
    std::string_view expected;
    conditional_expression condition{true};
    bool matched = false;
    std::string message;
    try {
        grammar::parse_context context{text, &expected};
        matched = grammar::parse_where_clause(context, condition);
    } catch (const boost::system::system_error & failure) {
        matched = false;
        message = failure.code().message();
    } catch (const std::exception &) {
        matched = false;
    }
    if (!matched) condition = conditional_expression{true};
    if (message.empty()) message = std::string{expected};
    return {matched, std::move(condition), std::move(message)};
}

} // namespace yvo::query

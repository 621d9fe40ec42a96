#include "query/statement/error_trace.hpp"

namespace yvo::query {

std::string error_trace::concat_errors() const
{
    std::string text;
    for (const std::string & message : messages) {
        if (&message != &messages.front()) text += '\n';
        text += message;
    }
    return text;
}

} // namespace yvo::query

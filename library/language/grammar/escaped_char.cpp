#include "language/grammar/escaped_char.hpp"

namespace yvo::query::grammar {

bool parse_escaped_char(parse_context & context, char & value) noexcept
{
    if (context.left() < 2 || context.pos[0] != '\\') return false;
    switch (context.pos[1]) {
    case 'n':
        value = '\n';
        break;
    case 'r':
        value = '\r';
        break;
    case 't':
        value = '\t';
        break;
    case '\\':
        value = '\\';
        break;
    case '\'':
        value = '\'';
        break;
    default:
        return false;
    }
    context.pos += 2;
    return true;
}

} // namespace yvo::query::grammar

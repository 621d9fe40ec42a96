#include "language/parse/ast_node_parser.hpp"

#include "language/grammar/expression.hpp"

namespace yvo::query {

bool ast_node_parser::parse(const char *& first, const char * last, ast::node & value) const
{
    grammar::parse_context context{std::string_view{first, static_cast<std::size_t>(last - first)},
                                   expected_};
    ast::node read;
    if (!grammar::parse_expression(context, read)) return false;
    value = std::move(read);
    first = context.pos;
    return true;
}

} // namespace yvo::query

#include "language/parse/expression.hpp"

namespace yvo::query {

expression::expression(const expression & other) = default;
expression::expression(expression && other) noexcept = default;
expression & expression::operator=(const expression & other) = default;
expression & expression::operator=(expression && other) noexcept = default;
expression::~expression() = default;

} // namespace yvo::query

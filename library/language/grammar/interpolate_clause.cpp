#include "language/grammar/interpolate_clause.hpp"

#include "language/grammar/required_tokens.hpp"
#include "language/grammar/statement_keywords.hpp"

namespace yvo::query::grammar {

namespace {

const symbols_parser<interpolation_type> & method_table()
{
    static const symbols_parser<interpolation_type> table{"interpolation methods", interpolation_methods()};
    return table;
}

const symbols_parser<interpolation_direction> & direction_table()
{
    static const symbols_parser<interpolation_direction> table{"interpolation limit directions",
                                                               interpolation_directions()};
    return table;
}

} // namespace

bool parse_interpolate_clause(parse_context & context, interpolation_spec & interpolation)
{
    if (!context.whole_word("INTERPOLATE")) return false;
    interpolation_spec read;
    expect_character(context, '(');
    expect_keyword(context, "method");
    expect_character(context, '=');
    context.expect(method_table().parse(context, read.method), method_table().name());
    {
        backtrack comma{context};
        if (comma.keep(context.character(','))) {
            expect_keyword(context, "limit_direction");
            expect_character(context, '=');
            context.expect(direction_table().parse(context, read.limit_direction), direction_table().name());
        } else {
            read.limit_direction = interpolation_direction::forward;
        }
    }
    expect_character(context, ')');
    interpolation = read;
    return true;
}

} // namespace yvo::query::grammar

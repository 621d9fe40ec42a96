#include "language/grammar/restrict_to.hpp"

#include "language/grammar/identifiers.hpp"
#include "language/grammar/keyword_table.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/separated_list.hpp"
#include "language/parse/reserved.hpp"

namespace yvo::query::grammar {

namespace {

using kernel::restriction_type;

const keyword_set<restriction_type> & restriction_table()
{
    static const keyword_set<restriction_type> table{
        {"first", restriction_type::first},     {"last", restriction_type::last},
        {"min", restriction_type::min},         {"max", restriction_type::max},
        {"abs_min", restriction_type::abs_min}, {"abs_max", restriction_type::abs_max},
    };
    return table;
}

bool parse_column(parse_context & context, identifier & column)
{
    backtrack rule{context};
    context.skip();
    return rule.keep(parse_qualified_identifier(context, column));
}

} // namespace

bool parse_restrict_to_clause(parse_context & context, restrict_to_clause & clause)
{
    if (!context.whole_word("RESTRICT")) return false;
    expect_recorded_keyword(context, "TO", "TO");
    context.skip();
    context.record("restriction(column_name)");
    restrict_to_clause read;
    // The name and "(" fail as one element, where the name should begin.
    const char * call = context.pos;
    if (!(restriction_table().match(context, read.restriction) && context.character('('))) {
        context.pos = call;
        context.fail(unnamed_rule);
    }
    context.expect(parse_column(context, read.column));
    expect_character(context, ')');
    if (context.whole_word("BY")) {
        context.expect(parse_separated(context, read.by_columns,
                                       [&](identifier & column) { return parse_column(context, column); }));
    } else {
        read.by_columns = {reserved::identifier::table, reserved::identifier::timestamp};
    }
    clause = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

#include "language/grammar/order_by.hpp"

#include "language/grammar/client_functions.hpp"
#include "language/grammar/keyword_table.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/separated_list.hpp"

namespace yvo::query::grammar {

namespace {

const keyword_set<ast::sort_order> & sort_order_table()
{
    static const keyword_set<ast::sort_order> table{{"asc", ast::sort_order::asc},
                                                    {"desc", ast::sort_order::desc}};
    return table;
}

// Read where the list keeps it: the expression fails softly before it
// changes anything.
bool parse_order_by_item(parse_context & context, ast::order_by_clause & item)
{
    if (!parse_value_expression(context, item.expr)) return false;
    context.skip();
    item.order = ast::sort_order::asc;
    sort_order_table().match(context, item.order);
    return true;
}

} // namespace

bool parse_order_by_clause(parse_context & context, std::vector<ast::order_by_clause> & items)
{
    if (!context.whole_word("ORDER")) return false;
    expect_recorded_keyword(context, "BY", "BY");
    context.skip();
    context.record("column_name [ASC or DESC], ...");
    std::vector<ast::order_by_clause> read;
    context.expect(parse_separated(
        context, read, [&](ast::order_by_clause & item) { return parse_order_by_item(context, item); }));
    items = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

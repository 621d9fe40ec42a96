#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/statement_keywords.hpp"

namespace yvo::query::grammar {

namespace {

const symbols_parser<finance::order_side> & side_table()
{
    static const symbols_parser<finance::order_side> table{"side", side_symbols()};
    return table;
}

} // namespace

bool parse_slippage_statement(parse_context & context, ast::parsed_slippage & statement)
{
    if (!context.whole_word("SLIPPAGE")) return false;
    ast::parsed_slippage read;
    expect_recorded_character(context, "'('", '(');
    expect_recorded_character(context, "'('", '(');
    context.record("ORDERBOOK");
    context.expect(parse_orderbook_statement(context, read.orderbook));
    expect_recorded_character(context, "')'", ')');
    expect_recorded_character(context, "','", ',');
    expect_symbol(context, side_table(), read.side);
    expect_recorded_character(context, "','", ',');
    context.record("floating point number");
    expect_lexeme(context, [&] { return parse_real(context, read.size, false); });
    expect_recorded_character(context, "')'", ')');
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

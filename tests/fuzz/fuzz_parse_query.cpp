// Feeds arbitrary text to the statement parse entry, the way a user's query
// reaches it, and walks the record it returns. A statement either parses or
// fails with a report that quotes a line of the text; a crash, a hang, an
// exception or a report placed outside the text is a fault. The dictionary
// beside this file holds the language's words, so that runs reach the
// clauses instead of failing at the first word. The reader of plain
// conditions must agree with the expression grammar on the text and on what
// follows its first WHERE.

#include "language/parse/parse_query.hpp"
#include "language/support/plain_condition_agreement.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace yvo::query;

void walk(const ast::parsed_select & select)
{
    for (const auto & item : select.select_list)
        (void)item.expression.print();
    (void)select.where.print();
    (void)select.prewhere.print();
    (void)select.having.print();
    for (const auto & item : select.order_by)
        (void)item.expr.print();
    if (select.pivot) (void)select.pivot->expression.print();
}

void walk(const ast::parsed_update & update)
{
    for (const auto & assignment : update.assignments)
        (void)assignment.second.print();
    (void)update.where.print();
}

void walk(const ast::parsed_delete & statement)
{
    (void)statement.where.print();
}

void walk(const ast::parsed_insert_table & insert)
{
    for (const auto & row : insert.rows)
        for (const auto & value : row)
            (void)value.print();
    if (insert.select) walk(*insert.select);
}

void walk(const ast::parsed_create_table & table)
{
    if (table.select) walk(*table.select);
}

void walk(const ast::parsed_copy_select & copy)
{
    walk(copy.select);
}

void walk(const ast::parsed_orderbook & orderbook)
{
    walk(orderbook.source);
    if (const auto * select = std::get_if<ast::parsed_select>(&orderbook.time_definition)) walk(*select);
}

void walk(const ast::parsed_slippage & slippage)
{
    walk(slippage.orderbook);
}

template <typename T> void walk(const T &) {}

void check_plain_conditions(std::string_view text)
{
    if (!testing_support::plain_condition_disagreement(text).empty()) std::abort();
    if (const auto where = text.find("WHERE "); where != std::string_view::npos)
        if (!testing_support::plain_condition_disagreement(text.substr(where + 6)).empty()) std::abort();
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const std::string_view text{reinterpret_cast<const char *>(data), size};
    check_plain_conditions(text);
    ast::parsed_statement statement;
    std::string message;
    // The hint reads the failed text as well.
    std::string hint;
    const auto code = parse_query(yvo::slice{text}, statement, message, hint);
    if (code) {
        // Every failure says why; a parse report always places its caret in
        // the text.
        if (message.empty() || message.starts_with("At line 0")) std::abort();
        return 0;
    }
    std::visit([](const auto & record) { walk(record); }, statement);
    return 0;
}

// Feeds arbitrary text to the expression grammar and to the WHERE entry, and
// walks what they build: lowering into expressions and conditions, printing,
// cloning and the constant test. A parse may fail softly, with an expectation
// failure or with the regular-expression error; anything else (a crash, a
// hang, another exception, a position outside the text) is a fault.

#include "language/conditions/lower_condition.hpp"
#include "language/grammar/client_functions.hpp"
#include "language/grammar/expression.hpp"
#include "language/parse/clone.hpp"
#include "language/parse/error_report.hpp"
#include "language/parse/lower_expression.hpp"
#include "language/parse/parse_where.hpp"

#include <boost/system/system_error.hpp>

#include <cstdlib>
#include <list>
#include <string_view>

namespace {

using namespace yvo::query;
using namespace yvo::query::grammar;

void walk(const ast::node & node)
{
    (void)ast::describe(node);
    if (auto e = to_expression(node)) {
        if (clone(*e).print() != e->print()) std::abort();
        (void)is_constant(*e);
    }
    if (auto c = to_conditional_expression(node)) {
        // A clone equals its source, unless a NaN (never equal) is inside.
        if (!(clone(*c) == *c) && c->print().find("nan") == std::string::npos) std::abort();
        update_dependencies(*c);
    }
}

template <typename Rule> void run(std::string_view text, Rule rule)
{
    std::string_view sink;
    parse_context context{text, &sink};
    try {
        rule(context);
    } catch (const expectation_failure & failure) {
        if (failure.where() < context.first || failure.where() > context.last) std::abort();
        std::string message;
        handle_error(message, sink, context.first, context.last, failure.where(), failure.what_text());
    } catch (const boost::system::system_error &) {
        // An invalid regular expression.
    }
    if (context.pos < context.first || context.pos > context.last) std::abort();
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text{reinterpret_cast<const char *>(data) + 1, size - 1};
    switch (data[0] % 4) {
    case 0:
        run(text, [](parse_context & context) {
            ast::node node;
            if (parse_expression(context, node)) walk(node);
        });
        break;
    case 1: {
        const auto [matched, condition, message] = parse_where(text);
        if (!matched && !(condition == conditional_expression{true})) std::abort();
        (void)clone(condition).print();
        break;
    }
    case 2:
        run(text, [](parse_context & context) {
            std::list<client_function> items;
            parse_client_functions(context, items);
        });
        break;
    default:
        run(text, [](parse_context & context) {
            aggregated_table_function_list entries;
            parse_aggregated_table_function_list(context, entries);
        });
        break;
    }
    return 0;
}

#include "language/parse/lower_expression.hpp"

#include "language/conditions/condition_truth.hpp"
#include "language/conditions/lower_condition.hpp"
#include "language/grammar/over_clause.hpp"
#include "language/parse/chain_operator.hpp"
#include "language/parse/fold_operator_chain.hpp"
#include "language/parse/reserved.hpp"
#include "language/parse/shared_operations.hpp"

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace yvo::query {

namespace {

using std::nullopt;

bool is_star(const identifier & column) noexcept
{
    return column.qualifier.empty() && column.json_path.empty() && column.name == "*";
}

using ast::chain_operator;

bool is_comparison(chain_operator op) noexcept
{
    return ast::is_comparison(op);
}

int priority(chain_operator op) noexcept
{
    return op == chain_operator::as ? 10 : ast::shared_level(op);
}

std::optional<expression> lower_literal(const ast::literal & value)
{
    return std::visit(
        [](const auto & v) -> std::optional<expression> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, null_value> || std::is_same_v<T, double> ||
                          std::is_same_v<T, timespec> || std::is_same_v<T, std::string>)
                return std::optional<expression>{std::in_place, v};
            else if constexpr (std::is_same_v<T, std::uint64_t>) {
                if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullopt;
                return std::optional<expression>{std::in_place, static_cast<std::int64_t>(v)};
            } else
                return nullopt; // booleans and durations have no expression form
        },
        value.value);
}

// max(x).$timestamp and the like: the aggregation that yields the row's time.
std::optional<expression> lower_member(const ast::binary & member)
{
    const auto name = ast::get_ast_identifier_name(member.rhs.get());
    if (!name || *name != reserved::identifier::timestamp.name) return nullopt;
    const auto lhs = lower_ast_node(member.lhs.get());
    if (!lhs) return nullopt;
    const auto * aggregation = get_unary<aggregation_op>(*lhs);
    if (aggregation == nullptr) return nullopt;
    const auto type = timestamp_aggregation(aggregation->op.type);
    if (!type) return nullopt;
    return make_unary(aggregation_op{*type}, aggregation->operand);
}

bool combine_expression(chain_operator op, expression & lhs, expression && rhs);

std::optional<expression> lower_chain(const ast::node & node)
{
    ast_binary_chain chain;
    collect_ast_binary_chain(node, chain);
    if (std::count_if(chain.operators.begin(), chain.operators.end(), is_comparison) >= 2) return nullopt;
    // From the record blocks, as the condition chain's: a long chain's
    // list taken from the general allocator made it merge every small
    // block freed before it and give the top of its heap back, so that the
    // chain's nodes were faulted in again on every lowering after some
    // parses (and not after others).
    variant::record_vector<expression> operands;
    // A lambda, not the function's address: lower_ast_node has an overload.
    const auto lower = [](const ast::node & operand) { return lower_ast_node(operand); };
    if (!lower_chain_operands(chain.operands, lower, operands)) return nullopt;
    return fold_operator_chain<expression>(
        std::move(operands), chain.operators, priority,
        [](chain_operator op, int, expression & lhs, expression && rhs) -> bool {
            return combine_expression(op, lhs, std::move(rhs));
        });
}

std::optional<expression> lower_binary(const ast::node & node, const ast::binary & value)
{
    if (value.op == chain_operator::member) return lower_member(value);
    if (!is_chain_operator(value.op.code())) return nullopt;
    return lower_chain(node);
}

[[gnu::noinline]] std::optional<expression> make_subquery(const ast::subquery & value,
                                                          std::optional<expression> & selected)
{
    native_function function;
    const bool native = get_native_function(*selected, function);
    sub_select result{
        std::move(function), value.table.name, {}, {}, native ? std::string{} : value.selected_text};
    std::visit([&](const auto & bound) { result.range_begin = bound; }, value.interval.begin);
    std::visit([&](const auto & bound) { result.range_end = bound; }, value.interval.end);
    return expression{variant::recursive_wrapper<sub_select>{std::move(result)}};
}

std::optional<expression> lower_subquery(const ast::subquery & value)
{
    auto selected = lower_ast_node(value.expression.get());
    if (!selected || !value.table.qualifier.empty()) return nullopt;
    return make_subquery(value, selected);
}

// The OVER text as the OVER grammar reads it: "OVER(" text ")" unless it
// already begins with over.
std::optional<over_clause> parse_window_text(const ast::window & window)
{
    std::string_view text = window.specification;
    std::size_t blanks = 0;
    while (blanks < text.size() && grammar::is_blank(text[blanks]))
        ++blanks;
    const bool has_over = text.size() - blanks >= 4 && grammar::to_lower(text[blanks]) == 'o' &&
                          grammar::to_lower(text[blanks + 1]) == 'v' &&
                          grammar::to_lower(text[blanks + 2]) == 'e' &&
                          grammar::to_lower(text[blanks + 3]) == 'r';
    constexpr std::string_view prefix = "OVER(";
    const std::string source = has_over ? std::string{text} : std::string{prefix} + std::string{text} + ")";
    std::string_view sink;
    grammar::parse_context context{source, &sink};
    over_clause over;
    try {
        if (!grammar::parse_over_clause(context, over)) return nullopt;
    } catch (const grammar::expectation_failure & failure) {
        if (window.specification_at == nullptr) return nullopt;
        // Reported where the failure lies in the statement, not in a text
        // the user never wrote.
        auto offset = static_cast<std::ptrdiff_t>(failure.where() - context.first);
        if (!has_over) offset -= static_cast<std::ptrdiff_t>(prefix.size());
        offset = std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
        throw grammar::expectation_failure{window.specification_at + offset,
                                           sink.empty() ? std::string_view{failure.what_text()} : sink};
    }
    context.skip();
    if (!context.at_end()) return nullopt;
    return over;
}

std::optional<expression> lower_lead_lag(const ast::call & call, over_clause over)
{
    const auto & args = call.arguments;
    if (args.empty() || args.size() > 3) return nullopt;
    auto value = lower_ast_node(args[0]);
    if (!value) return nullopt;
    std::uint64_t offset = 1;
    if (args.size() >= 2) {
        const auto * literal = ast::get_if<ast::literal>(args[1]);
        const auto * number = literal == nullptr ? nullptr : std::get_if<std::uint64_t>(&literal->value);
        if (number == nullptr) return nullopt;
        offset = *number;
    }
    expression fallback;
    if (args.size() == 3) {
        auto lowered = lower_ast_node(args[2]);
        if (!lowered) return nullopt;
        fallback = std::move(*lowered);
    }
    if (call.name == "lead")
        return make_binary(lead_op{offset, std::move(over)}, std::move(*value), std::move(fallback));
    return make_binary(lag_op{offset, std::move(over)}, std::move(*value), std::move(fallback));
}

} // namespace

bool is_chain_operator(chain_operator op) noexcept
{
    return op >= chain_operator::equal && op <= chain_operator::as;
}

void collect_binary_chain(const ast::node & node, ast_binary_chain & chain,
                          bool (*links)(chain_operator) noexcept)
{
    // Down the left spine without recursion, then back up in text order.
    boost::container::small_vector<const ast::binary *, 8,
                                   variant::detail::record_allocator<const ast::binary *>>
        spine;
    const ast::node * at = &node;
    for (;;) {
        const auto * binary = ast::get_if<ast::binary>(*at);
        if (binary == nullptr || !links(binary->op.code())) break;
        spine.push_back(binary);
        at = &binary->lhs.get();
    }
    chain.operands.push_back(at);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        chain.operators.push_back((*it)->op.code());
        chain.operands.push_back(&(*it)->rhs.get());
    }
}

void collect_ast_binary_chain(const ast::node & node, ast_binary_chain & chain)
{
    collect_binary_chain(node, chain, &is_chain_operator);
}

namespace {

// The node of an operator over `lhs` and `rhs`, written into `lhs`; false
// for an operator without one or a zone that is no text.
bool combine_expression(chain_operator op, expression & lhs, expression && rhs)
{
    if (with_shared_operation(op, [&](auto tag) { lhs = make_binary(tag, std::move(lhs), std::move(rhs)); }))
        return true;
    switch (op) {
    case chain_operator::at_time_zone: {
        const auto * zone = std::get_if<std::string>(&rhs.base());
        if (zone == nullptr) return false;
        lhs = make_unary(at_time_zone{*zone, nullptr}, std::move(lhs));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::optional<expression> make_ast_binary_expression(chain_operator op, expression && lhs, expression && rhs)
{
    expression combined = std::move(lhs);
    if (!combine_expression(op, combined, std::move(rhs))) return nullopt;
    return combined;
}

namespace {

// The cases of lower_ast_node, each out of line: lower_ast_node recurses
// once for each level of the tree, and its frame then holds only what the
// case being lowered needs.
#define YVO_LOWERING_CASE [[gnu::noinline]]

YVO_LOWERING_CASE std::optional<expression> lower_column(const identifier & column)
{
    if (is_star(column)) return nullopt;
    // Made where it is returned: a column is the most common operand.
    return std::optional<expression>{std::in_place, column};
}

// The nodes are built out of line once the operands are lowered, so that
// their temporaries take no room in the frames that recurse.
YVO_LOWERING_CASE void become_negation(std::optional<expression> & operand)
{
    operand = make_unary(negation{}, std::move(*operand));
}

YVO_LOWERING_CASE std::optional<expression> lower_minus(const ast::unary & value)
{
    if (value.op != chain_operator::minus) return nullopt;
    auto operand = lower_ast_node(value.operand.get());
    if (operand) become_negation(operand);
    return operand;
}

YVO_LOWERING_CASE expression make_if(std::array<expression, 3> & parts)
{
    return make_ternary(conditional{}, std::move(parts[0]), std::move(parts[1]), std::move(parts[2]));
}

// The condition of an IF: a value, as any operand; else a condition as
// WHERE reads it (AND, OR, NOT, IS NULL, BETWEEN, IN), written as a value
// that holds where the condition is TRUE.
// A comparison with NULL written out, which is unknown whatever the other
// side's kind.
bool compares_with_null(const expression & value) noexcept
{
    const auto with_null = [&]<typename Tag>(Tag) {
        const auto * node = get_binary<Tag>(value);
        return node != nullptr && (std::holds_alternative<null_value>(node->lhs.base()) ||
                                   std::holds_alternative<null_value>(node->rhs.base()));
    };
    return with_null(equal{}) || with_null(not_equal{}) || with_null(less{}) || with_null(less_equal{}) ||
           with_null(greater{}) || with_null(greater_equal{});
}

YVO_LOWERING_CASE std::optional<expression> lower_if_condition(const ast::node & node)
{
    if (auto value = lower_ast_node(node)) {
        // Neither the comparison nor its NOT holds: the IF takes its ELSE, as
        // WHERE keeps no row (result columns refuse a text or a time against
        // the NULL, which they hold as a double).
        if (compares_with_null(*value)) return expression{std::int64_t{0}};
        return value;
    }
    try {
        const auto tested = to_conditional_expression(node);
        if (!tested) return nullopt;
        return condition_truth_expression(*tested);
    } catch (const boost::system::system_error &) {
        // A pattern the engine refuses: a LIKE or match, which result
        // columns cannot test anyway.
        return nullopt;
    }
}

YVO_LOWERING_CASE std::optional<expression> lower_if(const ast::ternary & value)
{
    if (value.op != chain_operator::if_) return nullopt;
    // The lowered parts wait on the heap while the next one recurses.
    const variant::record_box<std::array<expression, 3>> parts;
    const ast::child * sources[] = {&value.first, &value.second, &value.third};
    bool lowered_all = true;
    for (std::size_t i = 0; i < 3; ++i) {
        // All three are lowered, as a failure in a later one is reported
        // even after an earlier one gave nothing.
        auto lowered = i == 0 ? lower_if_condition(sources[i]->get()) : lower_ast_node(sources[i]->get());
        if (lowered)
            (*parts)[i] = std::move(*lowered);
        else
            lowered_all = false;
    }
    if (!lowered_all) return nullopt;
    return make_if(*parts);
}

YVO_LOWERING_CASE std::optional<expression> lower_literal_case(const ast::literal & value)
{
    return lower_literal(value);
}

YVO_LOWERING_CASE std::optional<expression> lower_binary_case(const ast::node & node)
{
    return lower_binary(node, *ast::get_if<ast::binary>(node));
}

YVO_LOWERING_CASE std::optional<expression> lower_subquery_case(const ast::subquery & value)
{
    return lower_subquery(value);
}

#undef YVO_LOWERING_CASE

} // namespace

std::optional<expression> lower_ast_node(const ast::node & node)
{
    using ast::kind;
    switch (node.kind()) {
    case kind::literal:
        return lower_literal_case(*ast::get_if<ast::literal>(node));
    case kind::identifier:
        return lower_column(*ast::get_if<identifier>(node));
    case kind::parenthesized:
        return lower_ast_node(ast::get_if<ast::parenthesized>(node)->expression.get());
    case kind::call:
        return lower_ast_call(*ast::get_if<ast::call>(node));
    case kind::unary:
        return lower_minus(*ast::get_if<ast::unary>(node));
    case kind::binary:
        return lower_binary_case(node);
    case kind::ternary:
        return lower_if(*ast::get_if<ast::ternary>(node));
    case kind::window:
        return lower_ast_window(*ast::get_if<ast::window>(node));
    case kind::subquery:
        return lower_subquery_case(*ast::get_if<ast::subquery>(node));
    default:
        return nullopt;
    }
}

namespace {

[[gnu::noinline]] std::optional<expression> star_column()
{
    return expression{identifier{"*"}};
}

} // namespace

std::optional<expression> lower_ast_node_or_star(const ast::node & node)
{
    if (const auto * column = ast::get_if<identifier>(node); column != nullptr && is_star(*column))
        return star_column();
    return lower_ast_node(node);
}

std::optional<expression> to_expression(const ast::node & node)
{
    return lower_ast_node(node);
}

std::optional<expression> lower_ast_window(const ast::window & window)
{
    auto over = parse_window_text(window);
    if (!over) return nullopt;
    const auto * call = ast::get_if<ast::call>(window.expression.get());
    if (call == nullptr) return nullopt;
    if (const auto type = to_aggregation_type(call->name)) {
        if (call->arguments.size() != 1) return nullopt;
        auto argument = lower_ast_node_or_star(call->arguments.front());
        if (!argument) return nullopt;
        return make_aggregation(*type, std::move(*argument), std::move(*over));
    }
    if (call->name == "lead" || call->name == "lag") return lower_lead_lag(*call, std::move(*over));
    return nullopt;
}

} // namespace yvo::query

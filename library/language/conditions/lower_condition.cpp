#include "language/conditions/lower_condition.hpp"

#include "errors/query_error.hpp"
#include "language/parse/aggregation_type.hpp"
#include "language/parse/chain_operator.hpp"
#include "language/parse/fold_operator_chain.hpp"
#include "language/parse/lower_expression.hpp"
#include "language/parse/reserved.hpp"
#include "language/parse/shared_operations.hpp"

#include <boost/container/small_vector.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>

namespace yvo::query {

namespace {

using std::nullopt;
using condition = conditional_expression;

using ast::chain_operator;

int priority(chain_operator op) noexcept
{
    switch (op) {
    case chain_operator::and_:
        return 15;
    case chain_operator::or_:
        return 10;
    default:
        return ast::is_condition_only(op) ? 30 : ast::shared_level(op);
    }
}

bool is_condition_chain_operator(chain_operator op) noexcept
{
    return priority(op) != 0;
}

std::optional<condition> lower_literal(const ast::literal & value)
{
    return std::visit(
        [](const auto & v) -> std::optional<condition> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::uint64_t>) {
                if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullopt;
                return std::optional<condition>{std::in_place, static_cast<std::int64_t>(v)};
            } else if constexpr (std::is_same_v<T, time::duration>)
                return nullopt;
            else
                return std::optional<condition>{std::in_place, v};
        },
        value.value);
}

std::optional<condition> lower_call(const ast::call & call)
{
    if (call.name == "cast") {
        if (call.arguments.size() != 1) return nullopt;
        const auto * as = ast::get_if<ast::binary>(call.arguments[0]);
        if (as == nullptr || as->op != chain_operator::as) return nullopt;
        auto operand = lower_ast_conditional_node(as->lhs.get());
        if (!operand) return nullopt;
        const auto name = ast::get_ast_identifier_name(as->rhs.get());
        const auto type = name ? to_cast_type(*name) : nullopt;
        if (!type) return nullopt;
        return make_condition(cast{*type}, std::move(*operand));
    }
    const auto type = to_aggregation_type(call.name);
    if (!type || call.arguments.size() != 1 || *type == aggregation_type::row_number) return nullopt;
    auto argument = lower_ast_conditional_node(call.arguments[0]);
    if (!argument) return nullopt;
    return make_condition(aggregation_op{*type}, std::move(*argument));
}

std::optional<condition> lower_member(const ast::binary & member)
{
    const auto name = ast::get_ast_identifier_name(member.rhs.get());
    if (!name || *name != reserved::identifier::timestamp.name) return nullopt;
    const auto lhs = lower_ast_conditional_node(member.lhs.get());
    if (!lhs) return nullopt;
    const auto * aggregation = get_unary<aggregation_op>(*lhs);
    if (aggregation == nullptr) return nullopt;
    const auto type = timestamp_aggregation(aggregation->op.type);
    if (!type) return nullopt;
    return make_condition(aggregation_op{*type}, aggregation->operand);
}

bool is_junction(chain_operator op) noexcept
{
    return op == chain_operator::and_ || op == chain_operator::or_;
}

using chain_operands = conditional_chain_operands;

bool append_chain_operand(const ast::node & node, chain_operands & lowered);
[[gnu::noinline]] std::optional<condition> fold_condition_chain(chain_operands operands,
                                                                std::span<const chain_operator> operators);

} // namespace

[[gnu::noinline]] condition make_null_test(condition x, bool negated)
{
    auto test = make_condition(is_null{}, std::move(x));
    return negated ? make_condition(not_{}, std::move(test)) : test;
}

namespace {

// The value an IS [NOT] NULL or a [NOT] BETWEEN tests, as the grammar
// holds it; nothing for any other node.
const ast::node * tested_by(const ast::node & node) noexcept
{
    if (const auto * unary = ast::get_if<ast::unary>(node);
        unary != nullptr &&
        (unary->op == chain_operator::is_null || unary->op == chain_operator::is_not_null))
        return &unary->operand.get();
    if (const auto * ternary = ast::get_if<ast::ternary>(node);
        ternary != nullptr &&
        (ternary->op == chain_operator::between || ternary->op == chain_operator::not_between))
        return &ternary->first.get();
    return nullptr;
}

// The BETWEEN of `between` over `value`, from the lowered bounds, written
// into `value`.
[[gnu::noinline]] void become_between(condition & value, std::array<std::optional<condition>, 2> & bounds,
                                      const ast::ternary & between)
{
    value = make_between(std::move(value), std::move(*bounds[0]), std::move(*bounds[1]),
                         between.op == chain_operator::not_between);
}

[[gnu::noinline]] void become_null_test(condition & value, const ast::unary & test)
{
    value = make_null_test(std::move(value), test.op == chain_operator::is_not_null);
}

// The test `test` (IS [NOT] NULL or [NOT] BETWEEN) over `value`, written
// into it; false where a bound gives nothing. Its frame holds only the
// bounds' box while they recurse.
[[gnu::noinline]] bool apply_test(const ast::node & test, condition & value)
{
    if (const auto * unary = ast::get_if<ast::unary>(test)) {
        become_null_test(value, *unary);
        return true;
    }
    const auto & between = *ast::get_if<ast::ternary>(test);
    // The bounds wait on the heap while the second one recurses.
    const variant::record_box<std::array<std::optional<condition>, 2>> bounds;
    (*bounds)[0] = lower_ast_conditional_node(between.second.get());
    if (!(*bounds)[0]) return false;
    (*bounds)[1] = lower_ast_conditional_node(between.third.get());
    if (!(*bounds)[1]) return false;
    become_between(value, *bounds, between);
    return true;
}

// What the lowering of a chain with tests holds while its operands
// recurse: kept on the heap, off the frames of that recursion.
struct tested_chain
{
    // The left spine from the top: binary nodes of the chain and tests.
    boost::container::small_vector<const ast::node *, 8> spine;
    // The part of the chain since the last AND, OR or test.
    chain_operands operands;
    boost::container::small_vector<chain_operator, 8> operators;
    // The parts between the ANDs and ORs, and those operators.
    chain_operands terms;
    boost::container::small_vector<chain_operator, 8> junctions;
};

// The operands and operators gathered since the last AND or OR folded by
// priority into one operand, the only one left; false where they do not fold.
[[gnu::noinline]] bool fold_part(tested_chain & chain)
{
    auto folded =
        fold_condition_chain(std::move(chain.operands), {chain.operators.data(), chain.operators.size()});
    chain.operands.clear();
    chain.operators.clear();
    if (!folded) return false;
    chain.operands.push_back(std::move(*folded));
    return true;
}

// One step up the spine: an operator and its right operand, or a test.
[[gnu::noinline]] bool take_spine_step(tested_chain & chain, const ast::node & step, bool & compared)
{
    const auto * binary = ast::get_if<ast::binary>(step);
    if (binary == nullptr || !is_condition_chain_operator(binary->op.code())) {
        compared = false;
        return fold_part(chain) && apply_test(step, chain.operands.back());
    }
    const auto op = binary->op.code();
    if (ast::is_comparison(op)) {
        if (compared) return false;
        compared = true;
    }
    if (is_junction(op)) {
        if (!fold_part(chain)) return false;
        chain.terms.push_back(std::move(chain.operands.back()));
        chain.operands.clear();
        chain.junctions.push_back(op);
        compared = false;
    } else
        chain.operators.push_back(op);
    return append_chain_operand(binary->rhs.get(), chain.operands);
}

// A chain whose left spine holds IS [NOT] NULL or [NOT] BETWEEN. The
// grammar builds a test over the whole chain read before it (a AND b + 1
// IS NULL arrives as IS NULL of ((a AND b) + 1)) and goes on with the test
// as the left operand of what follows. The tests bind more loosely than
// every operator but AND and OR: each one tests the part of the chain
// between the last AND or OR before it and itself, and the parts between
// the ANDs and ORs are then joined by priority (p OR q AND c IS NULL is
// p OR (q AND (c IS NULL))). Parentheses end the spine: (a AND b) IS NULL
// tests the conjunction. Two comparisons in one run between ANDs, ORs and
// tests are refused, as in a chain without tests.
[[gnu::noinline]] std::optional<condition> lower_chain_with_tests(const ast::node & node)
{
    const variant::record_box<tested_chain> box;
    auto & chain = *box;
    // Down the left spine without recursion; the lowering then walks it up
    // in the order of the text.
    const ast::node * at = &node;
    for (;;) {
        const auto * binary = ast::get_if<ast::binary>(*at);
        const ast::node * below = binary != nullptr && is_condition_chain_operator(binary->op.code())
                                      ? &binary->lhs.get()
                                      : tested_by(*at);
        if (below == nullptr) break;
        chain.spine.push_back(at);
        at = below;
    }
    if (!append_chain_operand(*at, chain.operands)) return nullopt;
    bool compared = false;
    for (auto step = chain.spine.rbegin(); step != chain.spine.rend(); ++step)
        if (!take_spine_step(chain, **step, compared)) return nullopt;
    if (!fold_part(chain)) return nullopt;
    if (chain.junctions.empty()) return std::move(chain.operands.back());
    chain.terms.push_back(std::move(chain.operands.back()));
    return fold_condition_chain(std::move(chain.terms), {chain.junctions.data(), chain.junctions.size()});
}

// "-" and NOT over a lowered operand, built out of line so that their
// temporaries take no room in the frames that recurse; any other operator
// gives nothing.
[[gnu::noinline]] void become_prefixed(chain_operator op, std::optional<condition> & operand)
{
    if (op == chain_operator::minus)
        operand = make_condition(negation{}, std::move(*operand));
    else if (op == chain_operator::not_)
        operand = make_condition(not_{}, std::move(*operand));
    else
        operand.reset();
}

std::optional<condition> lower_unary(const ast::unary & value)
{
    auto operand = lower_ast_conditional_node(value.operand.get());
    if (operand) become_prefixed(value.op.code(), operand);
    return operand;
}

// A number of an IN list: an integer form, or a double form.
struct list_number
{
    bool is_double;
    std::int64_t integer;
    double real;
};

std::optional<list_number> read_list_number(const ast::node & item)
{
    if (const auto integer = ast::get_ast_int_literal(item))
        return list_number{false, *integer, static_cast<double>(*integer)};
    if (const auto * literal = ast::get_if<ast::literal>(item)) {
        if (const auto * real = std::get_if<double>(&literal->value)) return list_number{true, 0, *real};
        return nullopt;
    }
    if (const auto * minus = ast::get_if<ast::unary>(item);
        minus != nullptr && minus->op == chain_operator::minus) {
        const auto & operand = minus->operand.get();
        if (const auto * literal = ast::get_if<ast::literal>(operand))
            if (const auto * real = std::get_if<double>(&literal->value)) return list_number{true, 0, -*real};
        if (const auto integer = ast::get_ast_int_literal(operand))
            // The smallest count negated does not fit: compute in double.
            return list_number{true, 0, -static_cast<double>(*integer)};
    }
    return nullopt;
}

template <typename T> std::optional<std::vector<T>> all_literals_of(std::span<const ast::node> items)
{
    std::vector<T> values;
    values.reserve(items.size());
    for (const auto & item : items) {
        const auto * literal = ast::get_if<ast::literal>(item);
        const auto * value = literal == nullptr ? nullptr : std::get_if<T>(&literal->value);
        if (value == nullptr) return nullopt;
        values.push_back(*value);
    }
    return values;
}

// "*" alone is no column of a condition.
bool is_bare_star(const identifier & column) noexcept
{
    return column.qualifier.empty() && column.json_path.empty() && column.name == "*";
}

// The next operand of a chain, appended to `lowered`: a column, the most
// common operand, is made in its place there instead of being lowered
// apart and moved in.
bool append_chain_operand(const ast::node & node, chain_operands & lowered)
{
    if (const auto * column = ast::get_if<identifier>(node)) {
        if (is_bare_star(*column)) return false;
        lowered.emplace_back(*column);
        return true;
    }
    auto one = lower_ast_conditional_node(node);
    if (!one) return false;
    lowered.push_back(std::move(*one));
    return true;
}

bool pattern_operand(const condition & right, std::string & pattern)
{
    const auto * text = std::get_if<std::string>(&right.base());
    if (text == nullptr) return false;
    pattern = *text;
    return true;
}

} // namespace

std::string to_regex_syntax(std::string_view pattern)
{
    static constexpr std::string_view specials = ".*+?^${}()|[]\\";
    std::string out;
    out.reserve(pattern.size() * 2);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (++i < pattern.size()) out.append(1, '\\').append(1, pattern[i]);
        } else if (c == '%')
            out += ".*";
        else if (c == '_')
            out += '.';
        else if (specials.find(c) != std::string_view::npos)
            out.append(1, '\\').append(1, c);
        else
            out += c;
    }
    return out;
}

namespace {

template <typename Tag> condition make_regex_node(condition left, std::string pattern, bool case_sensitive)
{
    regex compiled{case_sensitive, std::move(pattern)};
    if (const auto failure = compiled.compile()) throw boost::system::system_error{failure};
    return make_condition(Tag{}, std::move(left), condition{std::move(compiled)});
}

} // namespace

template <typename Tag> condition make_query_regex(condition left, std::string pattern)
{
    return make_regex_node<Tag>(std::move(left), std::move(pattern), true);
}

template <typename Tag> condition make_query_icase_regex(condition left, std::string pattern)
{
    return make_regex_node<Tag>(std::move(left), std::move(pattern), false);
}

template condition make_query_regex<match>(condition, std::string);
template condition make_query_regex<no_match>(condition, std::string);
template condition make_query_icase_regex<insensitive_match>(condition, std::string);
template condition make_query_icase_regex<no_insensitive_match>(condition, std::string);

[[gnu::noinline]] condition make_between(condition value, condition low, condition high, bool negated)
{
    // The value is copied into the first test and moved into the second,
    // in that order.
    if (negated) {
        auto below = make_condition(less{}, value, std::move(low));
        return make_condition(or_{}, std::move(below),
                              make_condition(greater{}, std::move(value), std::move(high)));
    }
    auto from = make_condition(greater_equal{}, value, std::move(low));
    return make_condition(and_{}, std::move(from),
                          make_condition(less_equal{}, std::move(value), std::move(high)));
}

namespace {

// The node of `tag` over `lhs` and `rhs`, put where `lhs` stood: the
// record is made from the operands, then the wrapper is emplaced (no
// temporary tree assigned over `lhs` and dropped).
template <typename Tag> void become_binary(Tag tag, condition & lhs, condition && rhs)
{
    condition_binary<Tag> made{std::in_place, std::move(lhs), std::move(rhs), tag};
    lhs.base().emplace<condition_binary<Tag>>(std::move(made));
}

// The node of an operator over `lhs` and `rhs`, written into `lhs`; false
// (operands left as they are or moved from) for an operator without one or
// a pattern operand that is no text. A pattern the engine refuses throws.
bool combine_condition(chain_operator known, condition & lhs, condition && rhs)
{
    if (with_shared_operation(known, [&](auto tag) { become_binary(tag, lhs, std::move(rhs)); })) return true;
    std::string pattern;
    switch (known) {
    case chain_operator::and_:
        become_binary(and_{}, lhs, std::move(rhs));
        return true;
    case chain_operator::or_:
        become_binary(or_{}, lhs, std::move(rhs));
        return true;
    case chain_operator::in:
        become_binary(in_{}, lhs, std::move(rhs));
        return true;
    case chain_operator::not_in:
        lhs = make_condition(not_{}, make_condition(in_{}, std::move(lhs), std::move(rhs)));
        return true;
    case chain_operator::at_time_zone:
        if (!pattern_operand(rhs, pattern)) return false;
        lhs = make_condition(at_time_zone{std::move(pattern), nullptr}, std::move(lhs));
        return true;
    case chain_operator::like:
    case chain_operator::not_like:
    case chain_operator::ilike:
    case chain_operator::not_ilike:
    case chain_operator::match:
    case chain_operator::no_match:
    case chain_operator::insensitive_match:
    case chain_operator::no_insensitive_match:
        break;
    default:
        return false;
    }
    if (!pattern_operand(rhs, pattern)) return false;
    switch (known) {
    case chain_operator::like:
        lhs = make_query_regex<match>(std::move(lhs), to_regex_syntax(pattern));
        break;
    case chain_operator::match:
        lhs = make_query_regex<match>(std::move(lhs), std::move(pattern));
        break;
    case chain_operator::not_like:
        lhs = make_query_regex<no_match>(std::move(lhs), to_regex_syntax(pattern));
        break;
    case chain_operator::no_match:
        lhs = make_query_regex<no_match>(std::move(lhs), std::move(pattern));
        break;
    case chain_operator::ilike:
        lhs = make_query_icase_regex<insensitive_match>(std::move(lhs), to_regex_syntax(pattern));
        break;
    case chain_operator::insensitive_match:
        lhs = make_query_icase_regex<insensitive_match>(std::move(lhs), std::move(pattern));
        break;
    case chain_operator::not_ilike:
        lhs = make_query_icase_regex<no_insensitive_match>(std::move(lhs), to_regex_syntax(pattern));
        break;
    default:
        lhs = make_query_icase_regex<no_insensitive_match>(std::move(lhs), std::move(pattern));
        break;
    }
    return true;
}

} // namespace

std::optional<condition> make_ast_conditional_binary_expression(chain_operator known, condition && lhs,
                                                                condition && rhs)
{
    condition combined = std::move(lhs);
    if (!combine_condition(known, combined, std::move(rhs))) return nullopt;
    return combined;
}

void collect_conditional_binary_chain(const ast::node & node, conditional_binary_chain & chain)
{
    collect_binary_chain(node, chain, &is_condition_chain_operator);
}

namespace {

// No two comparisons in one run of the chain between its ANDs and ORs:
// a = b = c and a < b <= c are refused.
bool comparisons_stand_alone(std::span<const chain_operator> operators) noexcept
{
    bool compared = false;
    for (const auto op : operators) {
        if (ast::is_comparison(op)) {
            if (compared) return false;
            compared = true;
        } else if (is_junction(op))
            compared = false;
    }
    return true;
}

// One combination of the fold, written into `lhs`.
bool combine_at_level(chain_operator op, int level, condition & lhs, condition && rhs)
{
    // NOT a = b means NOT (a = b).
    const auto * negated = level == 30 ? get_unary<not_>(lhs) : nullptr;
    if (negated == nullptr) return combine_condition(op, lhs, std::move(rhs));
    condition inner{negated->operand};
    if (!combine_condition(op, inner, std::move(rhs))) return false;
    lhs = make_condition(not_{}, std::move(inner));
    return true;
}

} // namespace

bool combine_conditional_pair(chain_operator op, condition & lhs, condition && rhs)
{
    const int level = priority(op);
    return level > 0 && combine_at_level(op, level, lhs, std::move(rhs));
}

namespace {

// The lowered operands of a chain combined by priority.
[[gnu::noinline]] std::optional<condition> fold_condition_chain(chain_operands operands,
                                                                std::span<const chain_operator> operators)
{
    // The most common chain, one operator (a = 1), is that one combination,
    // without the stacks of the fold.
    if (operators.size() == 1 && operands.size() == 2) {
        if (!combine_conditional_pair(operators[0], operands[0], std::move(operands[1]))) return nullopt;
        return std::move(operands[0]);
    }
    return fold_operator_chain<condition>(std::move(operands), operators, priority, &combine_at_level,
                                          &is_junction);
}

} // namespace

std::optional<condition> lower_ast_conditional_binary_chain(const ast::node & node)
{
    conditional_binary_chain chain;
    collect_conditional_binary_chain(node, chain);
    if (chain.operands.empty()) return nullopt;
    if (tested_by(*chain.operands.front()) != nullptr) return lower_chain_with_tests(node);
    const std::span<const chain_operator> operators{chain.operators.data(), chain.operators.size()};
    if (!comparisons_stand_alone(operators)) return nullopt;
    // A chain is lowered and dropped at once: its operands take a record
    // block, not general memory.
    chain_operands operands;
    if (!lower_chain_operands(chain.operands, &append_chain_operand, operands)) return nullopt;
    return fold_condition_chain(std::move(operands), operators);
}

std::optional<condition> lower_ast_conditional_list(const ast::list & list)
{
    return lower_ast_conditional_items(list.items);
}

std::optional<condition> fold_conditional_chain(chain_operands operands,
                                                std::span<const chain_operator> operators)
{
    return fold_condition_chain(std::move(operands), operators);
}

std::optional<condition> lower_ast_conditional_items(std::span<const ast::node> items)
{
    if (items.empty()) return nullopt;
    // Texts and time stamps only when the first item is one (else their
    // readers would fail on it): no list is built to be dropped.
    const auto * first = ast::get_if<ast::literal>(items.front());
    if (first != nullptr && std::holds_alternative<std::string>(first->value)) {
        auto texts = all_literals_of<std::string>(items);
        if (!texts) return nullopt;
        return condition{condition_set<std::string>{ordered_set<std::string>::from(std::move(*texts))}};
    }
    if (first != nullptr && std::holds_alternative<timespec>(first->value)) {
        auto points = all_literals_of<timespec>(items);
        if (!points) return nullopt;
        return condition{condition_set<timespec>{ordered_set<timespec>::from(std::move(*points))}};
    }
    // Numbers: read twice (is any a double, then the values), as reading
    // is cheap and a list of them is not.
    bool any_double = false;
    for (const auto & item : items) {
        const auto number = read_list_number(item);
        if (!number) return nullopt;
        any_double = any_double || number->is_double;
    }
    if (any_double) {
        std::vector<double> values;
        values.reserve(items.size());
        for (const auto & item : items)
            values.push_back(read_list_number(item)->real);
        return condition{condition_set<double>{ordered_set<double>::from(std::move(values))}};
    }
    std::vector<std::int64_t> values;
    values.reserve(items.size());
    for (const auto & item : items)
        values.push_back(read_list_number(item)->integer);
    return condition{condition_set<std::int64_t>{ordered_set<std::int64_t>::from(std::move(values))}};
}

namespace {

// The cases of lower_ast_conditional_node, each out of line: the lowering
// recurses once for each level of the tree, and its frame then holds only
// what the case being lowered needs.
#define YVO_CONDITION_CASE [[gnu::noinline]]

YVO_CONDITION_CASE std::optional<condition> lower_literal_case(const ast::literal & value)
{
    return lower_literal(value);
}

YVO_CONDITION_CASE std::optional<condition> lower_ip(const ast::ip_literal & value)
{
    return std::optional<condition>{std::in_place, static_cast<std::int64_t>(value.address)};
}

YVO_CONDITION_CASE std::optional<condition> lower_column(const identifier & column)
{
    if (is_bare_star(column)) return nullopt;
    // Made where it is returned: a column is the most common operand.
    return std::optional<condition>{std::in_place, column};
}

YVO_CONDITION_CASE std::optional<condition> lower_call_case(const ast::call & value)
{
    return lower_call(value);
}

YVO_CONDITION_CASE std::optional<condition> lower_list_case(const ast::list & value)
{
    return lower_ast_conditional_list(value);
}

YVO_CONDITION_CASE std::optional<condition> lower_find(const ast::find & value)
{
    return std::optional<condition>{std::in_place, value.request};
}

YVO_CONDITION_CASE std::optional<condition> lower_unary_case(const ast::node & node)
{
    if (tested_by(node) != nullptr) return lower_chain_with_tests(node);
    return lower_unary(*ast::get_if<ast::unary>(node));
}

YVO_CONDITION_CASE std::optional<condition> lower_binary_case(const ast::node & node)
{
    const auto & value = *ast::get_if<ast::binary>(node);
    if (value.op == chain_operator::member) return lower_member(value);
    if (!is_condition_chain_operator(value.op.code())) return nullopt;
    return lower_ast_conditional_binary_chain(node);
}

YVO_CONDITION_CASE std::optional<condition> lower_ternary_case(const ast::node & node)
{
    // The conditional forms are no condition.
    if (tested_by(node) == nullptr) return nullopt;
    return lower_chain_with_tests(node);
}

#undef YVO_CONDITION_CASE

} // namespace

std::optional<condition> lower_ast_conditional_node(const ast::node & node)
{
    using ast::kind;
    switch (node.kind()) {
    case kind::literal:
        return lower_literal_case(*ast::get_if<ast::literal>(node));
    case kind::ip_literal:
        return lower_ip(*ast::get_if<ast::ip_literal>(node));
    case kind::identifier:
        return lower_column(*ast::get_if<identifier>(node));
    case kind::parenthesized:
        return lower_ast_conditional_node(ast::get_if<ast::parenthesized>(node)->expression.get());
    case kind::call:
        return lower_call_case(*ast::get_if<ast::call>(node));
    case kind::list:
        return lower_list_case(*ast::get_if<ast::list>(node));
    case kind::find:
        return lower_find(*ast::get_if<ast::find>(node));
    case kind::unary:
        return lower_unary_case(node);
    case kind::binary:
        return lower_binary_case(node);
    case kind::ternary:
        return lower_ternary_case(node);
    default:
        return nullopt;
    }
}

std::optional<condition> to_conditional_expression(const ast::node & node)
{
    return lower_ast_conditional_node(node);
}

} // namespace yvo::query

#include "language/grammar/durations.hpp"
#include "language/parse/lower_expression.hpp"

#include <cmath>
#include <limits>

namespace yvo::query {

namespace {

using std::nullopt;
using arguments = decltype(ast::call::arguments);

// Each kind of call is lowered out of line: lowering recurses through the
// arguments, and the frame of lower_ast_call then holds only what the kind
// being lowered needs.
#define YVO_CALL_CASE [[gnu::noinline]]

// What some calls do with their first argument once it is lowered.
std::optional<expression> round_lowered(const ast::call & call, expression x);
std::optional<expression> quantile_of_lowered(const arguments & args, expression x);
std::optional<expression> transform_lowered(transformation_type type, const arguments & args, expression e);

const std::string * string_literal(const ast::node & node)
{
    const auto * literal = ast::get_if<ast::literal>(node);
    return literal == nullptr ? nullptr : std::get_if<std::string>(&literal->value);
}

// The nodes of calls, built out of line once the arguments are lowered, so
// that their temporaries take no room in the frames that recurse.
template <typename Tag>
YVO_CALL_CASE expression make_binary_call(std::optional<expression> & lhs, std::optional<expression> & rhs)
{
    return make_binary(Tag{}, std::move(*lhs), std::move(*rhs));
}

template <typename Tag> YVO_CALL_CASE expression make_unary_call(std::optional<expression> & x)
{
    return make_unary(Tag{}, std::move(*x));
}

template <typename Tag>
YVO_CALL_CASE expression make_with_constant(std::optional<expression> & x, double constant, Tag tag)
{
    return make_binary(std::move(tag), std::move(*x), expression{constant});
}

// Any node from a lowered operand, out of line for the same reason.
template <typename Build>
YVO_CALL_CASE std::optional<expression> build_from(std::optional<expression> & operand, Build build)
{
    return build(std::move(*operand));
}

template <typename Tag> YVO_CALL_CASE std::optional<expression> lower_binary_call(const arguments & args)
{
    if (args.size() != 2) return nullopt;
    auto lhs = lower_ast_node(args[0]);
    auto rhs = lower_ast_node(args[1]);
    if (!lhs || !rhs) return nullopt;
    return make_binary_call<Tag>(lhs, rhs);
}

template <typename Tag>
YVO_CALL_CASE std::optional<expression> lower_with_constant(const arguments & args, double constant,
                                                            Tag tag = {})
{
    if (args.size() != 1) return nullopt;
    auto x = lower_ast_node(args[0]);
    if (!x) return nullopt;
    return make_with_constant<Tag>(x, constant, std::move(tag));
}

template <typename Tag> YVO_CALL_CASE std::optional<expression> lower_unary_call(const arguments & args)
{
    if (args.size() != 1) return nullopt;
    auto x = lower_ast_node(args[0]);
    if (!x) return nullopt;
    return make_unary_call<Tag>(x);
}

YVO_CALL_CASE std::optional<expression> lower_time_weighted(const ast::call & call)
{
    const std::string_view name = call.name;
    if ((name != "avg" && name != "arithmetic_mean") || call.arguments.size() != 1) return nullopt;
    const auto * inner = ast::get_if<ast::call>(call.arguments[0]);
    if (inner == nullptr || std::string_view{inner->name} != "time_weighted" || inner->arguments.size() != 2)
        return nullopt;
    return lower_binary_call<time_weighted_avg>(inner->arguments);
}

YVO_CALL_CASE std::optional<expression> lower_cast(const arguments & args)
{
    if (args.size() != 1) return nullopt;
    const auto * as = ast::get_if<ast::binary>(args[0]);
    if (as == nullptr || as->op != ast::chain_operator::as) return nullopt;
    const auto name = ast::get_ast_identifier_name(as->rhs.get());
    if (!name) return nullopt;
    const auto type = to_cast_type(*name);
    if (!type) return nullopt;
    auto x = lower_ast_node(as->lhs.get());
    if (!x) return nullopt;
    return build_from(x, [unit = *type](expression e) { return make_unary(cast{unit}, std::move(e)); });
}

YVO_CALL_CASE std::optional<expression> lower_lookup(const arguments & args)
{
    if (args.size() == 1) {
        auto key = lower_ast_node(args[0]);
        if (!key) return nullopt;
        return build_from(key, [](expression e) { return make_lookup({}, no_column_type, std::move(e)); });
    }
    if (args.size() == 2) {
        if (const auto type = ast::get_ast_column_type(args[1])) {
            auto key = lower_ast_node(args[0]);
            if (!key) return nullopt;
            return build_from(
                key, [column = *type](expression e) { return make_lookup({}, column, std::move(e)); });
        }
        if (const auto * table = string_literal(args[0])) {
            auto key = lower_ast_node(args[1]);
            if (!key) return nullopt;
            return build_from(
                key, [table](expression e) { return make_lookup(*table, no_column_type, std::move(e)); });
        }
        return nullopt;
    }
    if (args.size() == 3) {
        const auto * table = string_literal(args[0]);
        const auto type = ast::get_ast_column_type(args[2]);
        if (table == nullptr || !type) return nullopt;
        auto key = lower_ast_node(args[1]);
        if (!key) return nullopt;
        return build_from(
            key, [table, column = *type](expression e) { return make_lookup(*table, column, std::move(e)); });
    }
    return nullopt;
}

YVO_CALL_CASE std::optional<expression> lower_rounding(const ast::call & call)
{
    const auto & args = call.arguments;
    if (args.empty() || args.size() > 3) return nullopt;
    auto x = lower_ast_node(args[0]);
    if (!x) return nullopt;
    return build_from(x, [&call](expression e) { return round_lowered(call, std::move(e)); });
}

YVO_CALL_CASE std::optional<expression> round_lowered(const ast::call & call, expression x)
{
    const auto & args = call.arguments;
    std::int64_t precision = 0;
    if (args.size() >= 2) {
        const auto value = ast::get_ast_int_literal(args[1]);
        if (!value) return nullopt;
        precision = *value;
    }
    rounding_type mode = call.name == "round"   ? rounding_type::nearest
                         : call.name == "floor" ? rounding_type::lower
                                                : rounding_type::upper;
    if (args.size() == 3) {
        const auto name = ast::get_ast_identifier_name(args[2]);
        const auto type = name ? to_rounding_type(*name) : std::nullopt;
        if (!type) return nullopt;
        mode = *type;
    }
    if (precision < std::numeric_limits<std::int32_t>::min() ||
        precision > std::numeric_limits<std::int32_t>::max())
        return nullopt;
    return make_unary(rounding{mode, static_cast<std::int32_t>(precision)}, std::move(x));
}

YVO_CALL_CASE std::optional<expression> lower_quantile(const arguments & args)
{
    if (args.size() != 2 && args.size() != 3) return nullopt;
    auto x = lower_ast_node(args[0]);
    if (!x) return nullopt;
    return build_from(x, [&args](expression e) { return quantile_of_lowered(args, std::move(e)); });
}

YVO_CALL_CASE std::optional<expression> quantile_of_lowered(const arguments & args, expression x)
{
    const auto * literal = ast::get_if<ast::literal>(args[1]);
    const auto * level = literal == nullptr ? nullptr : std::get_if<double>(&literal->value);
    if (level == nullptr || std::isnan(*level) || *level < 0 || *level > 1) return nullopt;
    aggregation_type method = aggregation_type::histogram;
    if (args.size() == 3) {
        const auto name = ast::get_ast_identifier_name(args[2]);
        const auto type = name ? to_quantile_method(*name) : std::nullopt;
        if (!type) return nullopt;
        method = *type;
    }
    return make_unary(quantile{*level}, make_aggregation(method, std::move(x)));
}

std::optional<transformation_parameter> to_parameter(const ast::node & node)
{
    if (const auto * literal = ast::get_if<ast::literal>(node)) {
        if (const auto * count = std::get_if<std::uint64_t>(&literal->value)) return *count;
        if (const auto * span = std::get_if<time::duration>(&literal->value)) return *span;
        return nullopt;
    }
    if (const auto * minus = ast::get_if<ast::unary>(node);
        minus != nullptr && minus->op == ast::chain_operator::minus) {
        const auto * literal = ast::get_if<ast::literal>(minus->operand.get());
        const auto * span = literal == nullptr ? nullptr : std::get_if<time::duration>(&literal->value);
        if (span == nullptr) return nullopt;
        // Every field negated, nanoseconds included, so that the span keeps
        // its length.
        time::duration negated = *span;
        if (!grammar::negate(negated)) return nullopt;
        return negated;
    }
    if (auto name = ast::get_ast_identifier_name(node)) return std::move(*name);
    return nullopt;
}

YVO_CALL_CASE std::optional<expression> lower_transformation(transformation_type type, const arguments & args)
{
    if (args.empty()) return nullopt;
    auto e = lower_ast_node_or_star(args[0]);
    if (!e) return nullopt;
    return build_from(e, [type, &args](expression x) { return transform_lowered(type, args, std::move(x)); });
}

YVO_CALL_CASE std::optional<expression> transform_lowered(transformation_type type, const arguments & args,
                                                          expression e)
{
    std::vector<transformation_parameter> parameters;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto parameter = to_parameter(args[i]);
        if (!parameter) return nullopt;
        parameters.push_back(std::move(*parameter));
    }
    auto node = make_transformation(type, std::move(e), std::move(parameters));
    if (!validate_transformation_op(get_unary<transformation_op>(node)->op).empty()) return nullopt;
    return node;
}

YVO_CALL_CASE std::optional<expression> lower_value_test(const ast::call & call)
{
    const auto & name = call.name;
    if (call.arguments.size() != 1) return nullopt;
    auto e = lower_ast_node_or_star(call.arguments[0]);
    if (!e) return nullopt;
    return build_from(e, [&name](expression x) {
        const bool negated = name == "has_no_null" || name == "has_no_value";
        if (name == "has_null" || name == "has_no_null") return make_has_null(std::move(x), negated);
        return make_has_value(std::move(x), negated);
    });
}

YVO_CALL_CASE std::optional<expression> lower_aggregation_call(aggregation_type type,
                                                               const ast::node & argument)
{
    // A column, the usual argument (a lone "*" included, which lowers to
    // itself), is copied straight into the new node.
    if (const auto * column = ast::get_if<identifier>(argument))
        return std::optional<expression>{
            std::in_place, unary_node<aggregation_op>{std::in_place, *column, aggregation_op{type}}};
    auto e = lower_ast_node_or_star(argument);
    if (!e) return nullopt;
    return build_from(e, [type](expression x) { return make_aggregation(type, std::move(x)); });
}

#undef YVO_CALL_CASE

} // namespace

std::optional<expression> lower_ast_call(const ast::call & call)
{
    // Compared as a view: each comparison is then a length test first.
    const std::string_view name = call.name;
    const auto & args = call.arguments;
    // Aggregations are the usual calls: their name is looked up first (no
    // aggregation word names another kind of call, and only the average
    // words may hold a time-weighted form).
    if (const auto type = to_aggregation_type(name)) {
        if (*type == aggregation_type::arithmetic_mean)
            if (auto weighted = lower_time_weighted(call)) return weighted;
        if (args.size() != 1 || *type == aggregation_type::row_number) return nullopt;
        return lower_aggregation_call(*type, args[0]);
    }
    if (name == "cast") return lower_cast(args);
    if (name == "lookup") return lower_lookup(args);
    if (name == "ip") return lower_unary_call<ip>(args);
    if (name == "covariance") return lower_binary_call<covariance>(args);
    if (name == "correlation") return lower_binary_call<correlation>(args);
    if (name == "slope") return lower_binary_call<slope>(args);
    if (name == "power") return lower_binary_call<power>(args);
    if (name == "log") return lower_binary_call<logarithm>(args);
    if (name == "sqrt") return lower_with_constant<power>(args, 0.5, power{root_kind::square});
    if (name == "cbrt") return lower_with_constant<power>(args, 1.0 / 3.0, power{root_kind::cube});
    if (name == "log2") return lower_with_constant<logarithm>(args, 2.0);
    if (name == "log10") return lower_with_constant<logarithm>(args, 10.0);
    if (name == "exp") return lower_unary_call<exponential>(args);
    if (name == "ln") return lower_unary_call<logn>(args);
    if (name == "round" || name == "floor" || name == "ceil" || name == "ceiling")
        return lower_rounding(call);
    if (name == "has_null" || name == "has_no_null" || name == "has_value" || name == "has_no_value")
        return lower_value_test(call);
    if (name == "quantile") return lower_quantile(args);
    if (const auto type = to_transformation_type(name)) return lower_transformation(*type, args);
    return nullopt;
}

} // namespace yvo::query

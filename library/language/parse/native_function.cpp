#include "language/parse/expression.hpp"
#include "language/parse/reserved.hpp"

namespace yvo::query {

namespace detail {

// Folds a callback over the native functions of a tree: a node that is one
// gives the callback's result and is not looked into; leaves and sub-selects
// give the initial value; other nodes combine their operands' results in
// order, the combiner deciding when to stop.
template <typename R, typename Combine, typename Callback> class fold_visitor
{
  public:
    fold_visitor(R initial, Combine combine, Callback callback)
        : initial_{std::move(initial)}, combine_{std::move(combine)}, callback_{std::move(callback)}
    {
    }

    R visit(const expression & e) const
    {
        if (native_function nf; get_native_function(e, nf)) return callback_(nf);
        return std::visit([&](const auto & alternative) { return fold(alternative); }, e.base());
    }

  private:
    template <typename Tag> R fold(const unary_node<Tag> & node) const
    {
        return combine_(initial_, [&] { return visit(node.get().operand); });
    }
    template <typename Tag> R fold(const binary_node<Tag> & node) const
    {
        R result = combine_(initial_, [&] { return visit(node.get().lhs); });
        return combine_(std::move(result), [&] { return visit(node.get().rhs); });
    }
    template <typename Tag> R fold(const ternary_node<Tag> & node) const
    {
        R result = combine_(initial_, [&] { return visit(node.get().first); });
        result = combine_(std::move(result), [&] { return visit(node.get().second); });
        return combine_(std::move(result), [&] { return visit(node.get().third); });
    }
    template <typename Leaf> R fold(const Leaf &) const { return initial_; }

    R initial_;
    Combine combine_;
    Callback callback_;
};

} // namespace detail

// Stops at the first false: the operand is not computed then.
struct logical_and
{
    template <typename Next> bool operator()(bool so_far, Next && next) const { return so_far && next(); }
};

bool get_native_function(const expression & e, native_function & out)
{
    if (const auto * column = std::get_if<identifier>(&e.base())) {
        out.aggregation = aggregation_type::none;
        out.column = *column;
        return true;
    }
    if (const auto * aggregation = get_unary<aggregation_op>(e)) {
        if (const auto * column = std::get_if<identifier>(&aggregation->operand.base())) {
            out.aggregation = aggregation->op.type;
            out.column = *column;
            return true;
        }
    }
    return false;
}

bool is_constant(const expression & e)
{
    const auto callback = [](const native_function & nf) {
        return nf.column == reserved::identifier::api_version ||
               nf.column == reserved::identifier::server_version;
    };
    return detail::fold_visitor<bool, logical_and, decltype(callback)>{true, logical_and{}, callback}.visit(
        e);
}

} // namespace yvo::query

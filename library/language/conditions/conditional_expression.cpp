#include "language/conditions/conditional_expression.hpp"

#include "language/parse/operator_symbols.hpp"
#include "language/parse/tree_clone.hpp"
#include "language/parse/tree_fold.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace yvo::query {

namespace {

// The condition tree's own symbols, then those it shares with expressions.
template <typename Tag> constexpr std::string_view condition_symbol() noexcept
{
    if constexpr (std::is_same_v<Tag, and_>)
        return "and";
    else if constexpr (std::is_same_v<Tag, or_>)
        return "or";
    else if constexpr (std::is_same_v<Tag, match>)
        return "~";
    else if constexpr (std::is_same_v<Tag, no_match>)
        return "!~";
    else if constexpr (std::is_same_v<Tag, insensitive_match>)
        return "~*";
    else if constexpr (std::is_same_v<Tag, no_insensitive_match>)
        return "!~*";
    else if constexpr (std::is_same_v<Tag, in_>)
        return "in";
    else if constexpr (std::is_same_v<Tag, not_>)
        return "not";
    else if constexpr (std::is_same_v<Tag, negation>)
        return "-";
    else if constexpr (std::is_same_v<Tag, is_null>)
        return "is null";
    else
        return infix_symbol<Tag>();
}

std::string set_value_text(std::int64_t value)
{
    return fmt::format("{}", value);
}
std::string set_value_text(double value)
{
    return fmt::format("{}", value);
}
std::string set_value_text(const timespec & value)
{
    return fmt::format("{}.{}", value.tv_sec, value.tv_nsec);
}
std::string set_value_text(const std::string & value)
{
    return fmt::format("{:?}", value);
}

// A node's text from its operands' texts (see print below).
struct condition_printer
{
    std::string operator()(const null_value &) const { return "NULL"; }
    std::string operator()(std::int64_t value) const { return fmt::format("{}", value); }
    std::string operator()(double value) const { return print_double(value); }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(const timespec & value) const { return print_timestamp(value); }
    std::string operator()(const std::string & value) const { return fmt::format("'{}'", value); }
    std::string operator()(const regex & value) const
    {
        return fmt::format("r'{}'{}", value.pattern(), value.case_sensitive() ? "" : "<ci>");
    }
    std::string operator()(const identifier & value) const { return value.str(); }
    std::string operator()(const find_request & value) const { return to_string(value); }

    template <typename T> std::string operator()(const condition_set<T> & set) const
    {
        std::vector<std::string> texts;
        texts.reserve(set.get().values.size());
        for (const auto & value : set.get().values)
            texts.push_back(set_value_text(value));
        return fmt::format("{{{}}}", fmt::join(texts, ", "));
    }

    template <typename Tag>
    std::string operator()(const condition_unary<Tag> & node, std::span<std::string> operands) const
    {
        const std::string & x = operands[0];
        if constexpr (!condition_symbol<Tag>().empty())
            return print_prefix(condition_symbol<Tag>(), x);
        else
            return node.get().op.print(x);
    }

    template <typename Tag>
    std::string operator()(const condition_binary<Tag> &, std::span<std::string> operands) const
    {
        return print_infix(condition_symbol<Tag>(), operands[0], operands[1]);
    }

    template <typename Leaf> std::string operator()(const Leaf & leaf, std::span<std::string>) const
    {
        return (*this)(leaf);
    }
};

template <typename Tag> bool same_tag(const Tag & a, const Tag & b)
{
    if constexpr (std::is_same_v<Tag, cast> || std::is_same_v<Tag, aggregation_op>)
        return a.type == b.type;
    else if constexpr (std::is_same_v<Tag, at_time_zone>)
        return a.zone == b.zone;
    else
        return true;
}

// Two nodes of one alternative alike by themselves; their operands are
// queued to be compared next, so that a deep tree costs no call depth.
struct node_equality
{
    std::vector<std::pair<const conditional_expression *, const conditional_expression *>> & queue;

    template <typename T> bool operator()(const T & a, const T & b) const { return a == b; }
    template <typename T> bool operator()(const condition_set<T> & a, const condition_set<T> & b) const
    {
        return a.get() == b.get();
    }
    template <typename Tag>
    bool operator()(const condition_unary<Tag> & a, const condition_unary<Tag> & b) const
    {
        if (!same_tag(a.get().op, b.get().op)) return false;
        queue.emplace_back(&a.get().operand, &b.get().operand);
        return true;
    }
    template <typename Tag>
    bool operator()(const condition_binary<Tag> & a, const condition_binary<Tag> & b) const
    {
        if (!same_tag(a.get().op, b.get().op)) return false;
        queue.emplace_back(&a.get().rhs, &b.get().rhs);
        queue.emplace_back(&a.get().lhs, &b.get().lhs);
        return true;
    }
};

bool identifier_less(const identifier & a, const identifier & b)
{
    return std::tie(a.qualifier, a.name, a.json_path) < std::tie(b.qualifier, b.name, b.json_path);
}

// A node's list completed with its operands' lists (see below).
struct dependency_updater
{
    std::span<dependency_list> operands;

    template <typename Tag> dependency_list operator()(condition_unary<Tag> & node) const
    {
        auto & n = node.get();
        add_dependencies(n.dependencies, std::move(operands[0]));
        return n.dependencies;
    }
    template <typename Tag> dependency_list operator()(condition_binary<Tag> & node) const
    {
        auto & n = node.get();
        add_dependencies(n.dependencies, std::move(operands[0]));
        add_dependencies(n.dependencies, std::move(operands[1]));
        return n.dependencies;
    }
    dependency_list operator()(const identifier & column) const { return {column}; }
    template <typename Leaf> dependency_list operator()(const Leaf &) const { return {}; }
};

} // namespace

conditional_expression::conditional_expression(const conditional_expression & other) = default;
conditional_expression::conditional_expression(conditional_expression && other) noexcept = default;
conditional_expression & conditional_expression::operator=(const conditional_expression & other) = default;
conditional_expression &
conditional_expression::operator=(conditional_expression && other) noexcept = default;
conditional_expression::~conditional_expression() = default;

std::string conditional_expression::print() const
{
    return fold_tree<std::string>(
        *this, list_tree_operands<conditional_expression>,
        [](const conditional_expression & node, std::span<std::string> operands) {
            return std::visit(
                [&](const auto & alternative) { return condition_printer{}(alternative, operands); },
                node.base());
        });
}

bool operator==(const conditional_expression & left, const conditional_expression & right)
{
    std::vector<std::pair<const conditional_expression *, const conditional_expression *>> queue{
        {&left, &right}};
    while (!queue.empty()) {
        const auto [a, b] = queue.back();
        queue.pop_back();
        // Nodes of different alternatives differ; visiting one node alone
        // keeps the dispatch to one case per alternative, not per pair.
        const auto & other = b->base();
        if (a->base().index() != other.index()) return false;
        const bool alike = std::visit(
            [&]<typename Node>(const Node & node) {
                return node_equality{queue}(node, *std::get_if<Node>(&other));
            },
            a->base());
        if (!alike) return false;
    }
    return true;
}

conditional_expression clone(const conditional_expression & e)
{
    return clone_tree(e);
}

void add_dependencies(dependency_list & dependencies, dependency_list incoming)
{
    incoming.insert(incoming.end(), std::make_move_iterator(dependencies.begin()),
                    std::make_move_iterator(dependencies.end()));
    std::stable_sort(incoming.begin(), incoming.end(), identifier_less);
    incoming.erase(std::unique(incoming.begin(), incoming.end()), incoming.end());
    dependencies = std::move(incoming);
}

dependency_list update_dependencies(conditional_expression & e)
{
    return fold_tree<dependency_list>(
        std::as_const(e), list_tree_operands<conditional_expression>,
        [](const conditional_expression & node, std::span<dependency_list> operands) {
            // The nodes are those of `e`, which the caller lets this change.
            auto & changed = const_cast<conditional_expression &>(node);
            return std::visit(dependency_updater{operands}, changed.base());
        });
}

dependency_list list_dependencies(const conditional_expression & e)
{
    return std::visit(
        [](const auto & alternative) -> dependency_list {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, identifier>)
                return {alternative};
            else if constexpr (requires { alternative.get().dependencies; })
                return alternative.get().dependencies;
            else
                return {};
        },
        e.base());
}

} // namespace yvo::query

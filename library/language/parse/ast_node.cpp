#include "language/parse/ast_node.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <span>

namespace yvo::query::ast {

std::string_view keep_operator_text(std::string_view text)
{
    static std::mutex guard;
    static std::set<std::string, std::less<>> kept;
    const std::lock_guard lock{guard};
    auto found = kept.find(text);
    if (found == kept.end()) found = kept.emplace(text).first;
    return *found;
}

namespace {

bool equal_children(const child & left, const child & right)
{
    return equal(left.get(), right.get());
}

bool equal_lists(std::span<const node> left, std::span<const node> right)
{
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (!equal(left[i], right[i])) return false;
    return true;
}

struct equal_records
{
    bool operator()(const literal & a, const literal & b) const { return a.value == b.value; }
    bool operator()(const identifier & a, const identifier & b) const { return a == b; }
    bool operator()(const ip_literal & a, const ip_literal & b) const { return a.address == b.address; }
    bool operator()(const parenthesized & a, const parenthesized & b) const
    {
        return equal_children(a.expression, b.expression);
    }
    bool operator()(const call & a, const call & b) const
    {
        return a.name == b.name && equal_lists(a.arguments, b.arguments);
    }
    bool operator()(const list & a, const list & b) const { return equal_lists(a.items, b.items); }
    bool operator()(const find & a, const find & b) const { return a.request == b.request; }
    bool operator()(const unary & a, const unary & b) const
    {
        return a.op == b.op && equal_children(a.operand, b.operand);
    }
    bool operator()(const binary & a, const binary & b) const
    {
        return a.op == b.op && equal_children(a.lhs, b.lhs) && equal_children(a.rhs, b.rhs);
    }
    bool operator()(const ternary & a, const ternary & b) const
    {
        return a.op == b.op && equal_children(a.first, b.first) && equal_children(a.second, b.second) &&
               equal_children(a.third, b.third);
    }
    bool operator()(const window & a, const window & b) const
    {
        return a.specification == b.specification && equal_children(a.expression, b.expression);
    }
    bool operator()(const subquery & a, const subquery & b) const
    {
        return a.table == b.table && a.interval == b.interval && equal_children(a.expression, b.expression);
    }
    template <typename T> bool operator()(const wrapped<T> & a, const wrapped<T> & b) const
    {
        return a.shares(b) || (*this)(a.get(), b.get());
    }
    template <typename A, typename B> bool operator()(const A &, const B &) const { return false; }
};

void describe_into(std::string & out, const node & value);

void describe_list(std::string & out, std::span<const node> nodes)
{
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i != 0) out += ", ";
        describe_into(out, nodes[i]);
    }
}

struct describer
{
    std::string & out;

    void operator()(const literal & value) const
    {
        std::visit(
            [this](const auto & v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, null_value>)
                    out += "null";
                else if constexpr (std::is_same_v<T, std::uint64_t>)
                    out += fmt::format("u{}", v);
                else if constexpr (std::is_same_v<T, double>)
                    out += fmt::format("d{}", v);
                else if constexpr (std::is_same_v<T, bool>)
                    out += v ? "true" : "false";
                else if constexpr (std::is_same_v<T, timespec>)
                    out += fmt::format("ts({},{})", v.tv_sec, v.tv_nsec);
                else if constexpr (std::is_same_v<T, time::duration>)
                    out += fmt::format("dur({},{},{},{},{})", v.years, v.months, v.days, v.seconds,
                                       v.nanoseconds);
                else
                    out += fmt::format("'{}'", v);
            },
            value.value);
    }
    void operator()(const identifier & value) const { out += value.str(); }
    void operator()(const ip_literal & value) const { out += fmt::format("ip({})", value.address); }
    void operator()(const parenthesized & value) const
    {
        out += "(";
        describe_into(out, value.expression.get());
        out += ")";
    }
    void operator()(const call & value) const
    {
        out += "call " + value.name + "(";
        describe_list(out, value.arguments);
        out += ")";
    }
    void operator()(const list & value) const
    {
        out += "[";
        describe_list(out, value.items);
        out += "]";
    }
    void operator()(const find &) const { out += "find"; }
    void operator()(const unary & value) const
    {
        out += value.op.text();
        out += "(";
        describe_into(out, value.operand.get());
        out += ")";
    }
    void operator()(const binary & value) const
    {
        out += value.op.text();
        out += "(";
        describe_into(out, value.lhs.get());
        out += ", ";
        describe_into(out, value.rhs.get());
        out += ")";
    }
    void operator()(const ternary & value) const
    {
        out += value.op.text();
        out += "(";
        describe_into(out, value.first.get());
        out += ", ";
        describe_into(out, value.second.get());
        out += ", ";
        describe_into(out, value.third.get());
        out += ")";
    }
    void operator()(const window & value) const
    {
        out += "over(";
        describe_into(out, value.expression.get());
        out += ", \"" + value.specification + "\")";
    }
    void operator()(const subquery & value) const
    {
        out += "select(";
        describe_into(out, value.expression.get());
        out += ", " + value.table.str() + ")";
    }
    template <typename T> void operator()(const wrapped<T> & value) const
    {
        if (value.empty())
            out += "<empty>";
        else
            (*this)(value.get());
    }
};

void describe_into(std::string & out, const node & value)
{
    std::visit(describer{out}, value.base());
}

} // namespace

bool equal(const node & left, const node & right)
{
    return std::visit(equal_records{}, left.base(), right.base());
}

std::string describe(const node & value)
{
    std::string out;
    describe_into(out, value);
    return out;
}

} // namespace yvo::query::ast

#pragma once

// The operators of the parsed expression tree, told apart once: the
// lowerings of expressions and conditions ask several questions of each
// operator of a chain (does it chain, at which level, which node does it
// make), and the grammar names each operator by its code, so that no node
// holds or compares a text.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::query::ast {

enum class chain_operator : std::uint8_t
{
    none,
    // "=" and "==".
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
    plus,
    minus,
    times,
    divide,
    modulus,
    bitwise_and,
    concat,
    at_time_zone,
    as,
    // The operators that never chain: member access ".", NOT, the IS NULL
    // tests, [NOT] BETWEEN and IF (a unary "-" is `minus`).
    member,
    not_,
    is_null,
    is_not_null,
    between,
    not_between,
    if_,
    and_,
    or_,
    in,
    not_in,
    like,
    not_like,
    ilike,
    not_ilike,
    // "~", "!~", "~*", "!~*".
    match,
    no_match,
    insensitive_match,
    no_insensitive_match,
};

// The operator a text of the tree names (lower case, as the grammar writes
// it), or none.
constexpr chain_operator classify_operator(std::string_view op) noexcept
{
    using enum chain_operator;
    switch (op.size()) {
    case 1:
        switch (op[0]) {
        case '=':
            return equal;
        case '<':
            return less;
        case '>':
            return greater;
        case '+':
            return plus;
        case '-':
            return minus;
        case '*':
            return times;
        case '/':
            return divide;
        case '%':
            return modulus;
        case '&':
            return bitwise_and;
        case '~':
            return match;
        case '.':
            return member;
        default:
            return none;
        }
    case 2:
        switch (op[0]) {
        case '=':
            return op[1] == '=' ? equal : none;
        case '!':
            return op[1] == '=' ? not_equal : op[1] == '~' ? no_match : none;
        case '<':
            return op[1] == '=' ? less_equal : none;
        case '>':
            return op[1] == '=' ? greater_equal : none;
        case '|':
            return op[1] == '|' ? concat : none;
        case '~':
            return op[1] == '*' ? insensitive_match : none;
        case 'a':
            return op[1] == 's' ? as : none;
        case 'o':
            return op[1] == 'r' ? or_ : none;
        case 'i':
            return op[1] == 'n' ? in : op[1] == 'f' ? if_ : none;
        default:
            return none;
        }
    case 3:
        if (op[0] == 'a' && op[1] == 'n' && op[2] == 'd') return and_;
        if (op[0] == '!' && op[1] == '~' && op[2] == '*') return no_insensitive_match;
        if (op[0] == 'n' && op[1] == 'o' && op[2] == 't') return not_;
        return none;
    case 4:
        return op == "like" ? like : none;
    case 5:
        return op == "ilike" ? ilike : none;
    case 6:
        return op == "not in" ? not_in : none;
    case 7:
        return op == "is null" ? is_null : op == "between" ? between : none;
    case 8:
        return op == "not like" ? not_like : none;
    case 9:
        return op == "not ilike" ? not_ilike : none;
    case 11:
        return op == "is not null" ? is_not_null : op == "not between" ? not_between : none;
    case 12:
        return op == "at time zone" ? at_time_zone : none;
    default:
        return none;
    }
}

// The text the grammar writes for an operator (lower case; "=" for both
// spellings of equality, "~" and the like for the matches); empty for none.
constexpr std::string_view operator_text(chain_operator op) noexcept
{
    using enum chain_operator;
    switch (op) {
    case none:
        return {};
    case equal:
        return "=";
    case not_equal:
        return "!=";
    case less:
        return "<";
    case less_equal:
        return "<=";
    case greater:
        return ">";
    case greater_equal:
        return ">=";
    case plus:
        return "+";
    case minus:
        return "-";
    case times:
        return "*";
    case divide:
        return "/";
    case modulus:
        return "%";
    case bitwise_and:
        return "&";
    case concat:
        return "||";
    case at_time_zone:
        return "at time zone";
    case as:
        return "as";
    case member:
        return ".";
    case not_:
        return "not";
    case is_null:
        return "is null";
    case is_not_null:
        return "is not null";
    case between:
        return "between";
    case not_between:
        return "not between";
    case if_:
        return "if";
    case and_:
        return "and";
    case or_:
        return "or";
    case in:
        return "in";
    case not_in:
        return "not in";
    case like:
        return "like";
    case not_like:
        return "not like";
    case ilike:
        return "ilike";
    case not_ilike:
        return "not ilike";
    case match:
        return "~";
    case no_match:
        return "!~";
    case insensitive_match:
        return "~*";
    case no_insensitive_match:
        return "!~*";
    }
    return {};
}

// A text no code names, kept for the life of the program so that an
// operator may refer to it (only trees built by hand name such operators).
std::string_view keep_operator_text(std::string_view text);

// The operator of a parse-tree node: its code, and its text as the tree
// prints it. Made from a code, or from a text (lower case) as the node
// builders receive it; a text no code names keeps that text, so that a
// tree built by hand prints and compares as it was written. Trivially
// copied: nodes neither hold nor compare a text of their own.
class operator_name
{
  public:
    constexpr operator_name() noexcept = default;
    constexpr operator_name(chain_operator code) noexcept : code_{code}, text_{operator_text(code)} {}
    explicit operator_name(std::string_view text)
        : code_{classify_operator(text)}, text_{code_ == chain_operator::none ? keep_operator_text(text)
                                                                              : operator_text(code_)}
    {
        // "==" is the other spelling of "=": the tree keeps what it was
        // given.
        if (text == "==") text_ = "==";
    }

    constexpr chain_operator code() const noexcept { return code_; }
    constexpr std::string_view text() const noexcept { return text_; }
    constexpr operator std::string_view() const noexcept { return text_; }

    friend constexpr bool operator==(const operator_name & left, const operator_name & right) noexcept
    {
        return left.text_ == right.text_;
    }
    friend constexpr bool operator==(const operator_name & left, std::string_view right) noexcept
    {
        return left.text_ == right;
    }
    friend constexpr bool operator==(const operator_name & left, chain_operator right) noexcept
    {
        return left.code_ == right;
    }
    friend std::string operator+(const operator_name & left, std::string_view right)
    {
        std::string out{left.text_};
        out += right;
        return out;
    }

  private:
    chain_operator code_ = chain_operator::none;
    std::string_view text_;
};

constexpr bool is_comparison(chain_operator op) noexcept
{
    return op >= chain_operator::equal && op <= chain_operator::greater_equal;
}

// The operators of conditions only: AND, OR, IN, LIKE and the regular
// expression matches.
constexpr bool is_condition_only(chain_operator op) noexcept
{
    return op >= chain_operator::and_;
}

// The levels both lowerings give the operators they share, higher binding
// tighter: products, then sums (with || and AT TIME ZONE), comparisons and
// &; 0 for the others.
constexpr int shared_level(chain_operator op) noexcept
{
    switch (op) {
    case chain_operator::times:
    case chain_operator::divide:
    case chain_operator::modulus:
        return 50;
    case chain_operator::plus:
    case chain_operator::minus:
    case chain_operator::concat:
    case chain_operator::at_time_zone:
        return 40;
    case chain_operator::bitwise_and:
        return 20;
    default:
        return is_comparison(op) ? 30 : 0;
    }
}

} // namespace yvo::query::ast

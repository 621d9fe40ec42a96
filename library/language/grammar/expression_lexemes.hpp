#pragma once

// What the expression grammar and the plain condition reader see at a
// position before they choose a rule: the operator or keyword of a tail, the
// words that begin a literal, a bare column name, a short number. Both read
// them here, so that the reader of plain conditions chooses exactly as the
// expression grammar does. Nothing here moves but read_short_number.

#include "language/grammar/parse_context.hpp"
#include "language/grammar/real_number.hpp"
#include "language/parse/chain_operator.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

namespace yvo::query::grammar {

constexpr bool letter_or_sign(char c) noexcept
{
    return is_alpha(c) || c == '_' || c == '$';
}

// Whether the text at `p` begins with `word` (lower case), letters in either
// case, with no test of what follows.
inline bool begins_with_word_text(const char * p, const char * last, std::string_view word) noexcept
{
    if (static_cast<std::size_t>(last - p) < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (to_lower(p[i]) != word[i]) return false;
    return true;
}

// The same as whole_word reads it: not followed by a word character.
inline bool begins_with_whole_word(const char * p, const char * last, std::string_view word) noexcept
{
    if (!begins_with_word_text(p, last, word)) return false;
    const char * end = p + word.size();
    return end == last || !is_word_char(*end);
}

// The first keyword of a keyword tail (AT TIME ZONE is told by "at" alone).
enum class tail_word : unsigned char
{
    other,
    as,
    at,
    or_,
    and_,
    is,
    in,
    not_,
    between,
    like
};

inline tail_word tail_word_at(const char * p, const char * last) noexcept
{
    const char * q = p;
    while (q != last && is_word_char(*q))
        ++q;
    const auto length = static_cast<std::size_t>(q - p);
    const auto is = [&](std::string_view keyword) {
        return length == keyword.size() && begins_with_word_text(p, last, keyword);
    };
    switch (to_lower(*p)) {
    case 'a':
        if (is("as")) return tail_word::as;
        if (is("and")) return tail_word::and_;
        return begins_with_word_text(p, last, "at") ? tail_word::at : tail_word::other;
    case 'o':
        return is("or") ? tail_word::or_ : tail_word::other;
    case 'i':
        if (is("is")) return tail_word::is;
        if (is("in")) return tail_word::in;
        return is("ilike") ? tail_word::like : tail_word::other;
    case 'n':
        return is("not") ? tail_word::not_ : tail_word::other;
    case 'b':
        return is("between") ? tail_word::between : tail_word::other;
    case 'l':
        return is("like") ? tail_word::like : tail_word::other;
    default:
        return tail_word::other;
    }
}

// The first characters of the plain infix operators.
constexpr bool begins_operator(char c) noexcept
{
    return c == '=' || c == '!' || c == '<' || c == '>' || c == '|' || c == '+' || c == '-' || c == '*' ||
           c == '/' || c == '%' || c == '&';
}

// The operator of the plain infix tail at `p` (the longest one; "==" is
// another spelling of "="), and its length; none when no operator stands
// there. Letters are not folded: the operators have none.
inline std::pair<ast::chain_operator, int> binary_operator_at(const char * p, const char * last) noexcept
{
    using ast::chain_operator;
    if (p == last) return {chain_operator::none, 0};
    const bool equals_next = last - p >= 2 && p[1] == '=';
    switch (p[0]) {
    case '=':
        return {chain_operator::equal, equals_next ? 2 : 1};
    case '!':
        return equals_next ? std::pair{chain_operator::not_equal, 2} : std::pair{chain_operator::none, 0};
    case '<':
        return {equals_next ? chain_operator::less_equal : chain_operator::less, equals_next ? 2 : 1};
    case '>':
        return {equals_next ? chain_operator::greater_equal : chain_operator::greater, equals_next ? 2 : 1};
    case '|':
        return last - p >= 2 && p[1] == '|' ? std::pair{chain_operator::concat, 2}
                                            : std::pair{chain_operator::none, 0};
    case '+':
        return {chain_operator::plus, 1};
    case '-':
        return {chain_operator::minus, 1};
    case '*':
        return {chain_operator::times, 1};
    case '/':
        return {chain_operator::divide, 1};
    case '%':
        return {chain_operator::modulus, 1};
    case '&':
        return {chain_operator::bitwise_and, 1};
    default:
        return {chain_operator::none, 0};
    }
}

// Whether a literal may begin at `p`: a number, a sign, a quote, or a word
// that a literal spells or begins with (NULL, TRUE, FALSE, the DATE,
// TIMESTAMP, D, TS and DATETIME forms, the named instants).
inline bool may_begin_literal(const char * p, const char * last) noexcept
{
    if (p == last) return false;
    const char c = *p;
    if (is_digit(c) || c == '+' || c == '-' || c == '.' || c == '\'') return true;
    switch (to_lower(c)) {
    case 'd':
    case 't':
        return true;
    case 'n':
        return begins_with_word_text(p, last, "null") || begins_with_word_text(p, last, "now");
    case 'f':
        return begins_with_word_text(p, last, "false");
    case 'e':
        return begins_with_word_text(p, last, "epoch") || begins_with_word_text(p, last, "end_of_time");
    case 'y':
        return begins_with_word_text(p, last, "yesterday");
    default:
        return false;
    }
}

// The most common term, a bare column name, at `p` (blanks skipped): a name
// of letters, digits and "_" followed (blanks skipped) by none of "(", "."
// or a double quote, not directly by ":", and beginning with none of the
// words that send the term rule to another rule (IP, IF, and THEN, ELSE,
// AND, OR or NOT as whole words, which the identifier rule refuses). The end of the
// name, or null where the text is no such name.
inline const char * plain_column_end(const char * p, const char * last) noexcept
{
    if (p == last || !(is_alpha(*p) || *p == '_')) return nullptr;
    const char * q = p + 1;
    while (q != last && (is_word_char(*q) || *q == '$'))
        ++q;
    if (q != last && (*q == '.' || *q == ':')) return nullptr;
    const char * next = q;
    while (next != last && is_blank(*next))
        ++next;
    if (next != last && (*next == '(' || *next == '.' || *next == '"')) return nullptr;
    switch (to_lower(*p)) {
    case 'a':
    case 'o':
        if (begins_with_whole_word(p, last, "and") || begins_with_whole_word(p, last, "or")) return nullptr;
        break;
    case 'i':
        if (begins_with_word_text(p, last, "ip") || begins_with_word_text(p, last, "if")) return nullptr;
        break;
    case 't':
        if (begins_with_whole_word(p, last, "then")) return nullptr;
        break;
    case 'e':
        if (begins_with_whole_word(p, last, "else")) return nullptr;
        break;
    case 'n':
        if (begins_with_whole_word(p, last, "not")) return nullptr;
        break;
    default:
        break;
    }
    return q;
}

// A number read by read_short_number.
struct short_number_value
{
    bool is_real = false;
    std::uint64_t integer = 0;
    double real = 0;
};

// The common numbers at `p` (a digit, blanks skipped), read at once: one to
// four digits, then either nothing that goes on with a word, a number or a
// time (an unsigned number), or "." (a real number). There no other literal
// can begin: a duration needs a letter after the digits, a time stamp a
// quote, a word or four digits going on with one of "-0-9a-zA-Z_$:Tt", so
// the other literal readers would come to the same reader. False (nothing
// moved) leaves the number to them.
inline bool read_short_number(parse_context & context, const char * p, short_number_value & out)
{
    const char * last = context.last;
    const char * q = p;
    while (q != last && q - p <= 4 && is_digit(*q))
        ++q;
    if (q - p > 4) return false;
    const char next = q == last ? '\0' : *q;
    const char * start = context.pos;
    context.pos = p;
    if (next == '.') {
        if (double real = 0; parse_expression_real(context, real)) {
            out = short_number_value{true, 0, real};
            return true;
        }
    } else if (!letter_or_sign(next) && next != '-' && next != ':' && next != '\'') {
        if (std::uint64_t number = 0; context.raw_unsigned(number)) {
            out = short_number_value{false, number, 0};
            return true;
        }
    }
    context.pos = start;
    return false;
}

} // namespace yvo::query::grammar

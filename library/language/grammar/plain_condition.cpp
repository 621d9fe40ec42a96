#include "language/grammar/plain_condition.hpp"

#include "language/conditions/lower_condition.hpp"
#include "language/grammar/expression_lexemes.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/parse/ast_builders.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::query::grammar {

namespace {

using ast::chain_operator;

// Past this many operands, or this much nesting, the text goes to the
// expression grammar: the depth limits it counts can then never be met here.
constexpr int most_plain_operands = 64;
constexpr int deepest_plain_nesting = 16;

// One chain as the lowering of a chain with tests gathers it: the part
// since the last AND, OR or test, and the parts joined by AND and OR. A
// chain without tests gives the same tree this way as folded whole, as every
// operator of a part binds more tightly than AND and OR.
struct plain_chain
{
    conditional_chain_operands operands;
    boost::container::small_vector<chain_operator, 8> operators;
    conditional_chain_operands terms;
    boost::container::small_vector<chain_operator, 8> junctions;
    // A comparison in the part: a second one is refused, as a = b = c is.
    bool compared = false;

    // The part folded into its one operand.
    bool fold_part()
    {
        if (operators.empty()) return true;
        if (operators.size() == 1) {
            // Combined in place: the list keeps its room for the next part.
            const bool combined = combine_conditional_pair(operators[0], operands[0], std::move(operands[1]));
            operands.pop_back();
            operators.clear();
            return combined;
        }
        auto folded = fold_conditional_chain(std::move(operands), {operators.data(), operators.size()});
        operands.clear();
        operators.clear();
        if (!folded) return false;
        operands.push_back(std::move(*folded));
        return true;
    }

    bool finish(conditional_expression & out)
    {
        if (!fold_part()) return false;
        if (junctions.empty()) {
            out = std::move(operands.back());
            return true;
        }
        terms.push_back(std::move(operands.back()));
        auto joined = fold_conditional_chain(std::move(terms), {junctions.data(), junctions.size()});
        if (!joined) return false;
        out = std::move(*joined);
        return true;
    }
};

class plain_condition_reader
{
  public:
    explicit plain_condition_reader(parse_context & context) noexcept : c_{context} {}

    // An operand and its tails, as the expression grammar's expression (or,
    // `negated`, what a NOT takes: AND, OR and AS end it there).
    bool chain(conditional_expression & out, bool negated)
    {
        plain_chain chain;
        // Room for a few operands at once, not one growth per operand.
        chain.operands.reserve(4);
        chain.operands.emplace_back();
        if (!operand(chain.operands.back())) return false;
        for (;;) {
            const char * p = ahead();
            if (p == c_.last) break;
            if (begins_operator(*p)) {
                // A lone "!" or "|" is the expression grammar's.
                const auto [op, length] = binary_operator_at(p, c_.last);
                if (op == chain_operator::none) return false;
                c_.pos = p + length;
                if (ast::is_comparison(op)) {
                    if (chain.compared) return false;
                    chain.compared = true;
                }
                chain.operators.push_back(op);
                chain.operands.emplace_back();
                if (!operand(chain.operands.back())) return false;
                continue;
            }
            if (*p == '~') return false;
            const tail_word word = tail_word_at(p, c_.last);
            if (word == tail_word::other) break;
            if (negated && (word == tail_word::and_ || word == tail_word::or_ || word == tail_word::as))
                break;
            c_.pos = p;
            if (!tail(chain, word)) return false;
        }
        return chain.finish(out);
    }

  private:
    // Where the next element begins once blanks are skipped; nothing moves.
    const char * ahead() const noexcept
    {
        const char * p = c_.pos;
        while (p != c_.last && is_blank(*p))
            ++p;
        return p;
    }

    bool nest() noexcept
    {
        ++nesting_;
        return nesting_ <= deepest_plain_nesting && c_.depth() + nesting_ < parse_context::max_depth;
    }

    // A keyword tail at the position, its first word `word`.
    bool tail(plain_chain & chain, tail_word word)
    {
        switch (word) {
        case tail_word::and_:
        case tail_word::or_: {
            const bool is_and = word == tail_word::and_;
            if (!c_.raw_whole_word(is_and ? "AND" : "OR") || !chain.fold_part()) return false;
            if (chain.terms.empty()) chain.terms.reserve(4);
            chain.terms.push_back(std::move(chain.operands.back()));
            chain.operands.clear();
            chain.junctions.push_back(is_and ? chain_operator::and_ : chain_operator::or_);
            chain.compared = false;
            chain.operands.emplace_back();
            return operand(chain.operands.back());
        }
        case tail_word::is:
            return null_test(chain);
        case tail_word::in:
            return c_.raw_whole_word("IN") && in_list(chain, chain_operator::in);
        case tail_word::between:
            return between(chain, false);
        case tail_word::not_: {
            if (!c_.raw_whole_word("NOT")) return false;
            const char * p = ahead();
            if (p == c_.last) return false;
            switch (tail_word_at(p, c_.last)) {
            case tail_word::in:
                c_.pos = p;
                return c_.raw_whole_word("IN") && in_list(chain, chain_operator::not_in);
            case tail_word::between:
                c_.pos = p;
                return between(chain, true);
            default:
                return false;
            }
        }
        default:
            return false;
        }
    }

    // IS [NOT] NULL over the part, which is folded first.
    bool null_test(plain_chain & chain)
    {
        if (!c_.raw_whole_word("IS")) return false;
        const bool negated = c_.whole_word("NOT");
        if (!c_.whole_word("NULL") || !chain.fold_part()) return false;
        chain.compared = false;
        auto & value = chain.operands.back();
        value = make_null_test(std::move(value), negated);
        return true;
    }

    // [NOT] BETWEEN low AND high over the part, from BETWEEN on.
    bool between(plain_chain & chain, bool negated)
    {
        conditional_expression low;
        conditional_expression high;
        if (!c_.raw_whole_word("BETWEEN") || !operand(low) || !c_.whole_word("AND") || !operand(high) ||
            !chain.fold_part())
            return false;
        chain.compared = false;
        auto & value = chain.operands.back();
        value = make_between(std::move(value), std::move(low), std::move(high), negated);
        return true;
    }

    // "(" literals ")" after [NOT] IN, as the operand of `op`. A FIND is the
    // expression grammar's.
    bool in_list(plain_chain & chain, chain_operator op)
    {
        const char * p = ahead();
        if (p == c_.last || *p != '(' || !nest()) return false;
        c_.pos = p + 1;
        // Held in place for the usual few items.
        boost::container::small_vector<ast::node, 8> items;
        for (;;) {
            items.emplace_back();
            if (!list_literal(items.back())) return false;
            p = ahead();
            if (p == c_.last || (*p != ',' && *p != ')')) return false;
            c_.pos = p + 1;
            if (*p == ')') break;
        }
        --nesting_;
        auto set = lower_ast_conditional_items({items.data(), items.size()});
        if (!set) return false;
        chain.operators.push_back(op);
        chain.operands.push_back(std::move(*set));
        return true;
    }

    // A short number or a quoted text of a list, as a literal node.
    bool list_literal(ast::node & out)
    {
        const char * p = ahead();
        if (p == c_.last) return false;
        if (is_digit(*p)) {
            short_number_value number;
            if (!read_short_number(c_, p, number)) return false;
            out = number.is_real ? ast::make_double_literal(number.real)
                                 : ast::make_uint_literal(number.integer);
            return true;
        }
        std::string text;
        if (!quoted_text(p, text)) return false;
        out = ast::make_string_literal(std::move(text));
        return true;
    }

    // A quoted text at `p`; one whose first character is a digit may be a
    // time stamp, and is left to the expression grammar.
    bool quoted_text(const char * p, std::string & text)
    {
        if (*p != '\'' || (c_.last - p >= 2 && is_digit(p[1]))) return false;
        c_.pos = p;
        return parse_quoted_string(c_, text);
    }

    // What the expression grammar's operand rule reads, for the forms here.
    bool operand(conditional_expression & out)
    {
        if (++operands_ > most_plain_operands) return false;
        const char * p = ahead();
        if (p == c_.last) return false;
        const char c = *p;
        if (begins_with_whole_word(p, c_.last, "not")) {
            if (!nest()) return false;
            c_.pos = p + 3;
            conditional_expression negated;
            if (!chain(negated, true)) return false;
            --nesting_;
            out = make_condition(not_{}, std::move(negated));
            return true;
        }
        if (c == '-' || c == '+') return false;
        if (may_begin_literal(p, c_.last)) {
            if (is_digit(c)) {
                short_number_value number;
                if (!read_short_number(c_, p, number)) return false;
                if (number.is_real)
                    out.emplace<double>(number.real);
                else
                    out.emplace<std::int64_t>(static_cast<std::int64_t>(number.integer));
                return true;
            }
            std::string text;
            if (!quoted_text(p, text)) return false;
            out.emplace<std::string>(std::move(text));
            return true;
        }
        if (c == '(') {
            c_.pos = p + 1;
            // A sub-select is the expression grammar's.
            if (c_.whole_word("SELECT") || !nest() || !chain(out, false) || !c_.character(')')) return false;
            --nesting_;
        } else {
            const char * end = plain_column_end(p, c_.last);
            if (end == nullptr) return false;
            out.emplace<identifier>().name.assign(p, end);
            c_.pos = end;
        }
        // A member or a window is the expression grammar's.
        p = ahead();
        return p == c_.last || (*p != '.' && !begins_with_word_text(p, c_.last, "over"));
    }

    parse_context & c_;
    int operands_ = 0;
    int nesting_ = 0;
};

} // namespace

bool parse_plain_condition(parse_context & context, conditional_expression & condition)
{
    const char * start = context.pos;
    const std::string_view recorded = context.sink() != nullptr ? *context.sink() : std::string_view{};
    conditional_expression read;
    bool matched = false;
    try {
        plain_condition_reader reader{context};
        matched = reader.chain(read, false);
    } catch (const expectation_failure &) {
        // The expression grammar reads the text again and fails as it does.
        matched = false;
    }
    if (!matched) {
        context.pos = start;
        if (context.sink() != nullptr) *context.sink() = recorded;
        return false;
    }
    condition = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

#include "language/grammar/expression.hpp"

#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/expression_lexemes.hpp"
#include "language/grammar/find.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/json_identifier.hpp"
#include "language/grammar/real_number.hpp"
#include "language/grammar/time_ranges.hpp"
#include "language/parse/ast_builders.hpp"
#include "language/parse/junction_chains.hpp"

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <array>
#include <memory>
#include <optional>

namespace yvo::query::grammar {

namespace {

using namespace std::string_view_literals;
using ast::node;

// A flag table of 256 bytes from a set written as in a character class:
// "a-z" a range, a hyphen at either end itself.
struct char_set
{
    std::array<bool, 256> flags{};

    explicit char_set(std::string_view pattern)
    {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (i + 2 < pattern.size() && pattern[i + 1] == '-') {
                for (int c = static_cast<unsigned char>(pattern[i]);
                     c <= static_cast<unsigned char>(pattern[i + 2]); ++c)
                    flags[static_cast<std::size_t>(c)] = true;
                i += 2;
            } else
                flags[static_cast<unsigned char>(pattern[i])] = true;
        }
    }

    bool contains(char c) const noexcept { return flags[static_cast<unsigned char>(c)]; }
};

// What may not follow a duration or a timestamp literal.
const char_set & literal_end_set()
{
    static const char_set set{"0-9a-zA-Z_$"};
    return set;
}

// Keeps a rule out of the frames of the rules that call it (see node_grammar).
#define YVO_OFF_THE_NESTING_PATH [[gnu::noinline]]

// What lets four digits go on to the timestamp grammar.
const char_set & year_continuation_set()
{
    static const char_set set{"-0-9a-zA-Z_$:Tt"};
    return set;
}

using ast::chain_operator;

// The same as binary_operator_at for the regular expression matches: "!~*", "~*", "!~", "~".
std::pair<chain_operator, int> regex_operator_at(const char * p, const char * last) noexcept
{
    const auto left = last - p;
    if (left >= 1 && p[0] == '~')
        return left >= 2 && p[1] == '*' ? std::pair{chain_operator::insensitive_match, 2}
                                        : std::pair{chain_operator::match, 1};
    if (left >= 2 && p[0] == '!' && p[1] == '~')
        return left >= 3 && p[2] == '*' ? std::pair{chain_operator::no_insensitive_match, 3}
                                        : std::pair{chain_operator::no_match, 2};
    return {chain_operator::none, 0};
}

// The rules of one parse. The depth counts every level a tree being built
// can have, chain operators included, so that everything that walks the
// tree later stays within a known depth. A rule that matches assigns its
// `out` whole; one that fails may leave it changed (the callers then drop
// it or let another rule assign it).
class node_grammar
{
  public:
    explicit node_grammar(parse_context & context) noexcept : c_{context} {}

    // An expression at a position is the same whichever alternative asks
    // for it, so each is parsed once: without this, alternatives that begin
    // alike (IF ... THEN and a call IFX(...), a sub-select and a
    // parenthesis) re-read what they share, and nesting them takes time
    // exponential in the depth. A stored result is reused only where the
    // nesting is no deeper than when it was made, so the depth limits fail
    // exactly as without it, and it replays the last text it recorded.
    bool expr(node & out)
    {
        const char * start = c_.pos;
        if (const memo_entry * found = recalled(start);
            found != nullptr && c_.depth() <= found->nesting && depth_ <= found->depth) {
            const memo_entry & entry = *found;
            c_.pos = entry.end;
            if (entry.recorded) c_.record(entry.recorded_text);
            if (entry.matched) out = entry.value;
            return entry.matched;
        }
        const std::uint64_t records = c_.records();
        const int nesting = c_.depth();
        const int depth = depth_;
        const std::uint64_t begun = ++begun_;
        const bool matched = parse_expr(out);
        // A lone literal or name read at once is read again for less than
        // keeping a copy costs; reading it again gives the same node, end
        // and texts. One read only after the rules that nest failed (IfI(
        // and IfI(... without their closing parenthesis, where IF and the
        // call are tried before the name) is kept: read again, it would
        // try them again, at every level below, in time exponential in the
        // depth.
        if (!matched || !is_leaf(out) || begun_ != begun)
            remember(start, nesting, depth, records, matched, out);
        return matched;
    }

    // The whole expression: no alternative asks for it again (each asks
    // only after reading something of its own), so it is not remembered.
    bool whole(node & out) { return parse_expr(out); }

  private:
    static bool is_leaf(const node & value) noexcept
    {
        const auto kind = value.kind();
        return kind == ast::kind::literal || kind == ast::kind::identifier || kind == ast::kind::ip_literal;
    }

    struct memo_entry
    {
        int nesting{0};
        int depth{0};
        bool matched{false};
        node value;
        const char * end{nullptr};
        bool recorded{false};
        std::string_view recorded_text;
    };

    // Stores what expr read at `start` into `out` (a copy shares its
    // records), with the text it recorded if it recorded one.
    YVO_OFF_THE_NESTING_PATH void remember(const char * start, int nesting, int depth, std::uint64_t records,
                                           bool matched, const node & out)
    {
        memo_entry entry{nesting, depth, matched, matched ? out : node{}, c_.pos, false, {}};
        if (c_.records() != records && c_.sink() != nullptr) {
            entry.recorded = true;
            entry.recorded_text = *c_.sink();
        }
        if (memo_.empty() && few_.size() < few_kept_in_place) {
            for (auto & [at, kept] : few_)
                if (at == start) {
                    kept = std::move(entry);
                    return;
                }
            few_.emplace_back(start, std::move(entry));
            return;
        }
        if (memo_.empty()) {
            for (auto & [at, kept] : few_)
                memo_.insert_or_assign(at, std::move(kept));
            few_.clear();
        }
        memo_.insert_or_assign(start, std::move(entry));
    }

    // What expr stored at `start`, or null. The few positions of a short
    // expression are looked through in place; past them, a hash table.
    const memo_entry * recalled(const char * start) const noexcept
    {
        if (!memo_.empty()) {
            const auto found = memo_.find(start);
            return found == memo_.end() ? nullptr : &found->second;
        }
        for (const auto & [at, kept] : few_)
            if (at == start) return &kept;
        return nullptr;
    }

    // The rules that nest call each other through `out` or a node of their
    // own, one level of nesting at a time; they are kept out of line, and so
    // are the alternatives beside them, so that each level holds only the
    // locals of the alternative it is in.
    YVO_OFF_THE_NESTING_PATH bool parse_expr(node & out)
    {
        level deeper{*this, 1};
        if (!unary_expr(out)) return false;
        chain_depth tails{*this};
        for (;;) {
            // The word at the tail is read once, for choosing the tail and
            // for counting the levels of its chain.
            const char * p = ahead();
            const tail_word word = p == c_.last ? tail_word::other : tail_word_at(p);
            if (!tail_at(out, p, word)) break;
            tails.after(word);
        }
        return true;
    }

  private:
    class level
    {
      public:
        level(node_grammar & grammar, int count) : grammar_{grammar} { add(count); }
        ~level() { grammar_.depth_ -= count_; }
        level(const level &) = delete;
        level & operator=(const level &) = delete;

        void add(int count)
        {
            grammar_.depth_ += count;
            count_ += count;
            if (grammar_.depth_ > max_expression_depth) {
                grammar_.c_.record(expression_too_deep);
                grammar_.c_.fail(expression_too_deep);
            }
        }

      private:
        node_grammar & grammar_;
        int count_ = 0;
    };

    // The first keyword of a keyword tail. Each of those rules reads its
    // first keyword as a whole word (AT TIME ZONE reads "AT" as the word's
    // beginning) and, where it is not, fails without recording a text,
    // throwing or moving; so the word at the tail is read once and only the
    // rules it begins are tried, with what they read, record and report
    // unchanged (tail_word_at).

    // One infix operator or postfix predicate applied to `value`. Each
    // alternative is tried only where the character it must begin with
    // stands (see ahead), so a chain ends at a comma, a parenthesis or a
    // clause keyword without trying every one. Under a NOT (`negated`) the
    // tails that bind more loosely than NOT (AND, OR and AS) end the chain:
    // they are left to the chain the NOT stands in.
    YVO_OFF_THE_NESTING_PATH bool tail(node & value, bool negated)
    {
        const char * p = ahead();
        return p != c_.last && tail_at(value, p, tail_word_at(p), negated);
    }

    // The same where the tail begins at `p` (the position once blanks are
    // skipped, not the end) with the word `word` there.
    YVO_OFF_THE_NESTING_PATH bool tail_at(node & value, const char * p, tail_word word, bool negated = false)
    {
        if (p == c_.last) return false;
        const char c = *p;
        if (begins_operator(c) && operator_tail(value)) return true;
        if (c == '!' || c == '~') return regex_tail(value);
        // The keyword tails, in the order of their choice, each only where
        // the word there is its first keyword.
        switch (word) {
        case tail_word::as:
            return !negated && operand_tail("AS", chain_operator::as, value);
        case tail_word::at:
            return at_time_zone(value);
        case tail_word::or_:
            return !negated && operand_tail("OR", chain_operator::or_, value);
        case tail_word::and_:
            return !negated && operand_tail("AND", chain_operator::and_, value);
        case tail_word::is:
            return is_null(value);
        case tail_word::in:
            return in_tail(value, false);
        case tail_word::not_:
            return in_tail(value, true) || between(value, true) || like_tail(value, true);
        case tail_word::between:
            return between(value, false);
        case tail_word::like:
            return like_tail(value, false);
        case tail_word::other:
            break;
        }
        return false;
    }

    // The levels a chain's operators take in the tree that lowering folds
    // from it: an operator other than AND and OR a level each, up to the
    // next AND or OR (those operators fold to the left between them); the
    // ANDs and ORs the levels their runs take (junction_chains.hpp), each
    // run's most so far. The ANDs between two ORs are one run of their own.
    class chain_depth
    {
      public:
        explicit chain_depth(node_grammar & grammar) : levels_{grammar, 0} {}

        void after(tail_word word)
        {
            if (word != tail_word::and_ && word != tail_word::or_) {
                levels_.add(1);
                ++segment_;
                return;
            }
            levels_.add(-segment_);
            segment_ = 0;
            if (word == tail_word::or_) {
                and_operands_ = 1;
                raise(or_levels_, ++or_operands_);
            } else
                raise(and_levels_, ++and_operands_);
        }

      private:
        void raise(int & held, std::uint64_t operands)
        {
            const int wanted = junction_chain_levels(operands);
            if (wanted <= held) return;
            levels_.add(wanted - held);
            held = wanted;
        }

        level levels_;
        int segment_ = 0;
        std::uint64_t and_operands_ = 1;
        std::uint64_t or_operands_ = 1;
        int and_levels_ = 0;
        int or_levels_ = 0;
    };

    tail_word tail_word_at(const char * p) const noexcept { return grammar::tail_word_at(p, c_.last); }

    // Where the next element begins once blanks are skipped; nothing moves.
    // An alternative that cannot begin with the character there fails there
    // without recording a text, throwing or moving, so the rules below skip
    // it: what they read, record and report stays that of trying it.
    const char * ahead() const noexcept
    {
        const char * p = c_.pos;
        while (p != c_.last && is_blank(*p))
            ++p;
        return p;
    }

    // Whether the text at `p` begins with `word` (lower case), letters in
    // either case, with no test of what follows.
    bool begins(const char * p, std::string_view word) const noexcept
    {
        return begins_with_word_text(p, c_.last, word);
    }

    // Whether a literal may begin at `p`: a number, a sign, a quote, or a
    // word that a literal spells or begins with (NULL, TRUE, FALSE, the
    // DATE, TIMESTAMP, D, TS and DATETIME forms, the named instants).
    bool may_begin_literal(const char * p) const noexcept { return grammar::may_begin_literal(p, c_.last); }

    // What follows a bare name at `p` once blanks are skipped; a quoted
    // name gives '"' (its end is not looked for).
    char after_name(const char * p) const noexcept
    {
        if (*p == '"') return '"';
        while (p != c_.last && (letter_or_sign(*p) || is_digit(*p)))
            ++p;
        while (p != c_.last && is_blank(*p))
            ++p;
        return p == c_.last ? '\0' : *p;
    }

    // The nodes are built out of line once the nested rules have returned,
    // so that their temporaries take no room in the frames that nest.
    YVO_OFF_THE_NESTING_PATH static void become_binary(node & value, chain_operator op, node & rhs)
    {
        value = ast::make_binary_node(op, std::move(value), std::move(rhs));
    }
    YVO_OFF_THE_NESTING_PATH static void become_unary(node & value, chain_operator op)
    {
        value = ast::make_unary_node(op, std::move(value));
    }
    YVO_OFF_THE_NESTING_PATH static void become_parenthesized(node & value)
    {
        value = ast::make_parenthesized_node(std::move(value));
    }
    YVO_OFF_THE_NESTING_PATH static void become_ternary(node & out, chain_operator op, node & first,
                                                        node & second, node & third)
    {
        out = ast::make_ternary_node(op, std::move(first), std::move(second), std::move(third));
    }

    YVO_OFF_THE_NESTING_PATH bool operator_tail(node & value)
    {
        backtrack rule{c_};
        c_.skip();
        const auto [op, length] = binary_operator_at(c_.pos, c_.last);
        if (op == chain_operator::none) return false;
        c_.pos += length;
        node rhs;
        if (!unary_expr(rhs)) return false;
        become_binary(value, op, rhs);
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool operand_tail(std::string_view keyword, chain_operator op, node & value)
    {
        backtrack rule{c_};
        if (!c_.whole_word(keyword)) return false;
        node rhs;
        if (!unary_expr(rhs)) return false;
        become_binary(value, op, rhs);
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool at_time_zone(node & value)
    {
        backtrack rule{c_};
        node zone;
        if (!c_.no_case("AT") || !c_.no_case("TIME") || !c_.no_case("ZONE") || !quoted(zone)) return false;
        value = ast::make_binary_node(chain_operator::at_time_zone, std::move(value), std::move(zone));
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool is_null(node & value)
    {
        backtrack rule{c_};
        if (!c_.whole_word("IS")) return false;
        if (c_.whole_word("NOT") && c_.whole_word("NULL")) {
            value = ast::make_isnotnull_node(std::move(value));
            return rule.keep(true);
        }
        c_.pos = rule.mark();
        if (!c_.whole_word("IS") || !c_.whole_word("NULL")) return false;
        value = ast::make_isnull_node(std::move(value));
        return rule.keep(true);
    }

    // The tails below that have a NOT form are tried in one form, the one
    // the word read begins (`negated` for NOT): the other form fails at its
    // first keyword without recording, throwing or moving.
    YVO_OFF_THE_NESTING_PATH bool in_tail(node & value, bool negated)
    {
        if (negated) {
            backtrack rule{c_};
            node items;
            if (!c_.whole_word("NOT") || !c_.whole_word("IN") || !in_list(items)) return false;
            value = ast::make_binary_node(chain_operator::not_in, std::move(value), std::move(items));
            return rule.keep(true);
        }
        backtrack rule{c_};
        node rhs;
        if (!c_.whole_word("IN") || (!in_find(rhs) && !in_list(rhs))) return false;
        value = ast::make_binary_node(chain_operator::in, std::move(value), std::move(rhs));
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool between(node & value, bool negated)
    {
        backtrack rule{c_};
        if (negated && !c_.whole_word("NOT")) return false;
        if (!c_.whole_word("BETWEEN")) return false;
        // The bounds wait on the heap while the second one nests.
        const variant::record_box<std::array<node, 2>> bounds;
        auto & [low, high] = *bounds;
        if (!unary_expr(low) || !c_.whole_word("AND") || !unary_expr(high)) return false;
        become_ternary(value, negated ? chain_operator::not_between : chain_operator::between, value, low,
                       high);
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool regex_tail(node & value)
    {
        backtrack rule{c_};
        c_.skip();
        const auto [op, length] = regex_operator_at(c_.pos, c_.last);
        if (op == chain_operator::none) return false;
        c_.pos += length;
        node pattern;
        if (!quoted(pattern)) return false;
        value = ast::make_binary_node(op, std::move(value), std::move(pattern));
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool like_tail(node & value, bool negated)
    {
        static constexpr std::array<std::pair<std::string_view, chain_operator>, 4> forms{
            {{"ILIKE", chain_operator::not_ilike},
             {"LIKE", chain_operator::not_like},
             {"ILIKE", chain_operator::ilike},
             {"LIKE", chain_operator::like}}};
        for (std::size_t i = negated ? 0 : 2; i < (negated ? 2 : forms.size()); ++i) {
            backtrack rule{c_};
            node pattern;
            if (negated && !c_.whole_word("NOT")) continue;
            if (!c_.whole_word(forms[i].first) || !quoted(pattern)) continue;
            value = ast::make_binary_node(forms[i].second, std::move(value), std::move(pattern));
            return rule.keep(true);
        }
        return false;
    }

    // A single-quoted string as a string literal node.
    YVO_OFF_THE_NESTING_PATH bool quoted(node & out)
    {
        backtrack rule{c_};
        c_.skip();
        std::string text;
        if (!parse_quoted_string(c_, text)) return false;
        out = ast::make_string_literal(std::move(text));
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool in_find(node & out)
    {
        backtrack rule{c_};
        c_.skip();
        find_request request;
        if (!parse_find_statement(c_, request)) return false;
        out = ast::make_find_node(std::move(request));
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool in_list(node & out)
    {
        backtrack rule{c_};
        const char * at = nullptr;
        if (!opening(at)) return false;
        parse_context::nesting guard{c_, at};
        // Gathered inline, then moved into a list of the exact size: one
        // allocation for a short list instead of one per doubling.
        boost::container::small_vector<node, 4> items(1);
        if (!signed_literal(items.back())) return false;
        for (;;) {
            backtrack next{c_};
            items.emplace_back();
            if (!c_.character(',') || !signed_literal(items.back())) {
                items.pop_back();
                break;
            }
            next.keep(true);
        }
        if (!c_.character(')')) return false;
        out = ast::make_list_node(
            std::vector<node>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())));
        return rule.keep(true);
    }

    // `c` after blanks; `at` is where it stands.
    bool opening(const char *& at, char c = '(') noexcept
    {
        c_.skip();
        at = c_.pos;
        return c_.raw_character(c);
    }

    YVO_OFF_THE_NESTING_PATH bool signed_literal(node & out)
    {
        level deeper{*this, 1};
        const char * p = ahead();
        const char c = p == c_.last ? '\0' : *p;
        return (c == '-' && signed_operand(out, '-', &node_grammar::signed_literal)) ||
               (c == '+' && signed_operand(out, '+', &node_grammar::signed_literal)) ||
               (may_begin_literal(p) && literal(out));
    }

    YVO_OFF_THE_NESTING_PATH bool unary_expr(node & out)
    {
        level deeper{*this, 1};
        const char * p = ahead();
        const char c = p == c_.last ? '\0' : *p;
        return (c == '-' && signed_operand(out, '-', &node_grammar::unary_expr)) ||
               (c == '+' && signed_operand(out, '+', &node_grammar::unary_expr)) ||
               (begins(p, "not") && negated(out)) || (may_begin_literal(p) && literal(out)) ||
               postfix_expr(out);
    }

    // A sign, a level of nesting, then what `operand` reads; "-" wraps it in
    // a minus, "+" leaves it as it is.
    YVO_OFF_THE_NESTING_PATH bool signed_operand(node & out, char sign, bool (node_grammar::*operand)(node &))
    {
        backtrack rule{c_};
        const char * at = nullptr;
        if (!opening(at, sign)) return false;
        parse_context::nesting guard{c_, at};
        if (!(this->*operand)(out)) return false;
        if (sign == '-') become_unary(out, chain_operator::minus);
        return rule.keep(true);
    }

    // NOT binds more loosely than the comparisons and the tests (IS NULL,
    // IN, BETWEEN, LIKE, the matches) and the arithmetic they compare, and
    // more tightly than AND and OR: NOT a IS NULL is NOT (a IS NULL), NOT
    // a + 1 = b is NOT (a + 1 = b), NOT a AND b is (NOT a) AND b.
    YVO_OFF_THE_NESTING_PATH bool negated(node & out)
    {
        backtrack rule{c_};
        if (!c_.whole_word("NOT")) return false;
        parse_context::nesting guard{c_, c_.pos - 3};
        if (!unary_expr(out)) return false;
        level tails{*this, 0};
        while (tail(out, true))
            tails.add(1);
        become_unary(out, chain_operator::not_);
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool literal(node & out)
    {
        const char * p = ahead();
        if (p != c_.last && is_digit(*p) && short_number(p, out)) return true;
        if (begins(p, "null") && c_.whole_word("NULL")) {
            out = ast::make_null_literal();
            return true;
        }
        for (const bool truth : {true, false}) {
            if (begins(p, truth ? "true" : "false") && c_.whole_word(truth ? "TRUE" : "FALSE")) {
                out = ast::make_bool_literal(truth);
                return true;
            }
        }
        backtrack rule{c_};
        c_.skip();
        const char * start = c_.pos;
        if (time::duration duration;
            may_begin_duration() && parse_datetime_duration(c_, duration) && !ends_badly()) {
            out = ast::make_duration_literal(duration);
            return rule.keep(true);
        }
        c_.pos = start;
        if (!bare_year() && may_begin_timespec()) {
            if (timespec point; parse_generalized_timespec(c_, point) && !ends_badly()) {
                out = ast::make_timespec_literal(point);
                return rule.keep(true);
            }
            c_.pos = start;
        }
        if (std::string text; parse_quoted_string(c_, text)) {
            out = ast::make_string_literal(std::move(text));
            return rule.keep(true);
        }
        if (double real = 0; parse_expression_real(c_, real)) {
            out = ast::make_double_literal(real);
            return rule.keep(true);
        }
        if (std::uint64_t number = 0; c_.raw_unsigned(number)) {
            out = ast::make_uint_literal(number);
            return rule.keep(true);
        }
        return false;
    }

    // The common numbers, read at once: one to four digits, then either
    // nothing that goes on with a word, a number or a time (an unsigned
    // number), or "." (a real number). There no other literal can begin:
    // a duration needs a letter after the digits, a time stamp a quote, a
    // word or four digits going on with one of "-0-9a-zA-Z_$:Tt", so the
    // alternatives below would come to the same reader. False (nothing
    // moved) leaves the number to them.
    bool short_number(const char * p, node & out)
    {
        short_number_value number;
        if (!read_short_number(c_, p, number)) return false;
        out = number.is_real ? ast::make_double_literal(number.real) : ast::make_uint_literal(number.integer);
        return true;
    }

    // A duration is a count and a unit word: digits directly followed by a
    // letter, after an optional sign.
    bool may_begin_duration() const noexcept
    {
        const char * p = c_.pos;
        if (p != c_.last && (*p == '+' || *p == '-')) ++p;
        const char * digits = p;
        while (p != c_.last && is_digit(*p))
            ++p;
        return p != digits && p != c_.last && is_alpha(*p);
    }

    // A time stamp is quoted (the quote followed by a year's digits, so a
    // digit is asked for), begins with a word (a named instant, DATE, TIMESTAMP, D, TS,
    // DATETIME) or with the four digits of a year. A quoted text begins
    // with none of them: its readers are not tried on it.
    bool may_begin_timespec() const noexcept
    {
        const char * p = c_.pos;
        if (p == c_.last) return false;
        if (*p == '\'') return c_.left() >= 2 && is_digit(p[1]);
        if (is_alpha(*p)) return true;
        return c_.left() >= 4 && is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]) && is_digit(p[3]);
    }

    // A literal directly followed by a word character or "$" is refused.
    bool ends_badly() const noexcept { return !c_.at_end() && literal_end_set().contains(c_.peek()); }

    // Exactly four digits not followed by what a timestamp goes on with: a
    // year written alone stays a number.
    bool bare_year() const noexcept
    {
        if (c_.left() < 4) return false;
        for (int i = 0; i < 4; ++i)
            if (!is_digit(c_.pos[i])) return false;
        return c_.left() == 4 || !year_continuation_set().contains(c_.pos[4]);
    }

    YVO_OFF_THE_NESTING_PATH bool postfix_expr(node & out)
    {
        if (!plain_column(out) && !term(out)) return false;
        level chain{*this, 0};
        for (;;) {
            const char * p = ahead();
            if (!((p != c_.last && *p == '.' && member(out)) || (begins(p, "over") && over(out)))) break;
            chain.add(1);
        }
        return true;
    }

    // The most common term, a bare column name, read at once: a name of
    // letters, digits and "_" followed (blanks skipped) by none of "(", "."
    // or a double quote, not directly by ":", and beginning with none of
    // the words that send term to another rule (IP, IF, and THEN, ELSE, AND,
    // OR or NOT as whole words, which identifier_term refuses). term would come to
    // identifier_term with it, which reads it the same way, recording,
    // throwing and nesting nothing. False (nothing moved) leaves every
    // other name to term.
    bool plain_column(node & out)
    {
        const char * p = ahead();
        const char * q = plain_column_end(p, c_.last);
        if (q == nullptr) return false;
        out.emplace<identifier>().name.assign(p, q);
        c_.pos = q;
        return true;
    }

    YVO_OFF_THE_NESTING_PATH bool member(node & value)
    {
        backtrack rule{c_};
        std::string name;
        if (!c_.character('.') || !name_part(name)) return false;
        value = ast::make_member_node(std::move(value), std::move(name));
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool over(node & value)
    {
        backtrack rule{c_};
        if (!c_.no_case("OVER") || !c_.character('(')) return false;
        c_.skip();
        const char * start = c_.pos;
        window_specification();
        std::string over_text{start, c_.pos};
        if (!c_.character(')')) return false;
        value = ast::make_window_node(std::move(value), std::move(over_text), start);
        return rule.keep(true);
    }

    // Characters other than parentheses, and groups of them in one level of
    // parentheses.
    void window_specification() noexcept
    {
        const char *& p = c_.pos;
        while (p != c_.last) {
            if (*p != '(' && *p != ')') {
                ++p;
                continue;
            }
            if (*p == ')') break;
            const char * q = p + 1;
            while (q != c_.last && *q != '(' && *q != ')')
                ++q;
            if (q == c_.last || *q != ')') break;
            p = q + 1;
        }
    }

    YVO_OFF_THE_NESTING_PATH bool term(node & out)
    {
        const char * p = ahead();
        if (p == c_.last) return false;
        const char c = *p;
        const bool named = letter_or_sign(c) || c == '"';
        // A call needs "(" or "." after its name, a qualified star ".".
        const char after = named ? after_name(p) : '\0';
        return (begins(p, "ip") && ip_term(out)) || (c == '(' && sub_select(out)) ||
               (c == '(' && parenthesized(out)) || (begins(p, "if") && if_then_else(out)) ||
               ((after == '(' || after == '.' || after == '"') && function_call(out)) ||
               ((after == '.' || after == '"') && qualified_star(out)) || (c == '*' && star(out)) ||
               (named && identifier_term(out));
    }

    YVO_OFF_THE_NESTING_PATH bool ip_term(node & out)
    {
        std::uint32_t address = 0;
        if (!parse_ip(c_, address)) return false;
        out = ast::make_ip_literal(address);
        return true;
    }

    YVO_OFF_THE_NESTING_PATH bool star(node & out)
    {
        backtrack rule{c_};
        if (!c_.character('*')) return false;
        out = ast::make_identifier_node("*");
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool sub_select(node & out)
    {
        backtrack rule{c_};
        const char * at = nullptr;
        if (!opening(at) || !c_.whole_word("SELECT")) return false;
        parse_context::nesting guard{c_, at};
        node selected;
        c_.skip();
        const char * selected_begin = c_.pos;
        if (!expr(selected)) return false;
        const char * selected_end = c_.pos;
        while (selected_end != selected_begin && is_blank(selected_end[-1]))
            --selected_end;
        const std::string_view selected_text{selected_begin,
                                             static_cast<std::size_t>(selected_end - selected_begin)};
        if (!c_.whole_word("FROM") || !sub_select_source(selected, selected_text, out)) return false;
        return rule.keep(true);
    }

    // The table, IN and the range of a sub-select, and its closing ")".
    YVO_OFF_THE_NESTING_PATH bool sub_select_source(node & selected, std::string_view selected_text,
                                                    node & out)
    {
        c_.skip();
        identifier table;
        if (!parse_json_identifier(c_, table) || !c_.whole_word("IN")) return false;
        sub_time_interval interval;
        c_.expect(parse_sub_time_range(c_, interval));
        if (!c_.character(')')) return false;
        out = ast::make_subquery_node(std::move(selected), std::move(table), std::move(interval),
                                      std::string{selected_text});
        return true;
    }

    YVO_OFF_THE_NESTING_PATH bool parenthesized(node & out)
    {
        backtrack rule{c_};
        const char * at = nullptr;
        if (!opening(at)) return false;
        parse_context::nesting guard{c_, at};
        if (!expr(out) || !c_.character(')')) return false;
        become_parenthesized(out);
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool if_then_else(node & out)
    {
        backtrack rule{c_};
        if (!c_.no_case("IF")) return false;
        parse_context::nesting guard{c_, c_.pos - 2};
        // The parts wait on the heap while the next one nests.
        const variant::record_box<std::array<node, 3>> parts;
        auto & [condition, then_value, else_value] = *parts;
        if (!expr(condition) || !c_.no_case("THEN") || !expr(then_value) || !c_.no_case("ELSE") ||
            !expr(else_value))
            return false;
        become_ternary(out, chain_operator::if_, condition, then_value, else_value);
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool function_call(node & out)
    {
        backtrack rule{c_};
        std::string name;
        const char * at = nullptr;
        if (!function_name(name) || !opening(at)) return false;
        parse_context::nesting guard{c_, at};
        // Each argument is read in place, so that no node of this frame
        // waits while it nests.
        variant::record_vector<node> arguments;
        // Room for the usual few arguments at once.
        arguments.reserve(4);
        arguments.emplace_back();
        if (expr(arguments.back())) {
            for (;;) {
                backtrack next{c_};
                arguments.emplace_back();
                if (!c_.character(',') || !expr(arguments.back())) break;
                next.keep(true);
            }
        }
        arguments.pop_back();
        if (!c_.character(')')) return false;
        ast::emplace_call_node(out, std::move(name), std::move(arguments));
        return rule.keep(true);
    }

    // Read into `name` (empty before); a second part is joined to it by ".".
    YVO_OFF_THE_NESTING_PATH bool function_name(std::string & name)
    {
        backtrack rule{c_};
        c_.skip();
        if (!parse_identifier_string(c_, name)) return false;
        backtrack dot{c_};
        if (std::string part; c_.character('.') && name_part(part)) {
            dot.keep(true);
            ast::append_call_name_part(name, part);
        }
        return rule.keep(true);
    }

    // "*", a bare name as written (a "$" name keeps its case), or a quoted
    // identifier.
    YVO_OFF_THE_NESTING_PATH bool name_part(std::string & name)
    {
        backtrack rule{c_};
        if (c_.character('*')) {
            name = "*";
            return rule.keep(true);
        }
        c_.skip();
        if (!c_.at_end() && letter_or_sign(c_.peek())) {
            const char * start = c_.pos;
            while (!c_.at_end() && (letter_or_sign(c_.peek()) || is_digit(c_.peek())))
                ++c_.pos;
            name.assign(start, c_.pos);
            return rule.keep(true);
        }
        return rule.keep(parse_identifier_string(c_, name));
    }

    YVO_OFF_THE_NESTING_PATH bool qualified_star(node & out)
    {
        backtrack rule{c_};
        c_.skip();
        std::string qualifier;
        if (!parse_identifier_string(c_, qualifier) || !c_.character('.') || !c_.character('*')) return false;
        out = ast::make_qualified_member_node(std::move(qualifier), "*");
        return rule.keep(true);
    }

    YVO_OFF_THE_NESTING_PATH bool identifier_term(node & out)
    {
        backtrack rule{c_};
        const char * p = ahead();
        // Only a name beginning as one of these words can be one. AND, OR
        // and NOT are never columns: read as one, a condition that ends with
        // one of them, or holds AND or OR twice in a row, would pass for a
        // test of a column.
        if (const char c = p == c_.last ? '\0' : to_lower(*p);
            c == 'i' || c == 't' || c == 'e' || c == 'a' || c == 'o' || c == 'n')
            for (const auto word : {"if"sv, "then"sv, "else"sv, "and"sv, "or"sv, "not"sv})
                if (begins(p, word) && c_.whole_word(word)) return false;
        c_.skip();
        // Read where it is kept (a rule that fails may leave `out` changed).
        identifier & column = out.emplace<identifier>();
        if (!parse_json_identifier(c_, column)) return false;
        return rule.keep(true);
    }

    parse_context & c_;
    int depth_ = 0;
    // The expressions begun so far, nested ones included.
    std::uint64_t begun_ = 0;
    static constexpr std::size_t few_kept_in_place = 8;
    boost::container::small_vector<std::pair<const char *, memo_entry>, few_kept_in_place> few_;
    boost::unordered_flat_map<const char *, memo_entry> memo_;
};

} // namespace

bool parse_expression(parse_context & context, ast::node & value)
{
    node_grammar grammar{context};
    return grammar.whole(value);
}

} // namespace yvo::query::grammar

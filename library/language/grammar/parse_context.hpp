#pragma once

// The toolkit every hand-written grammar of the query language is built from.
//
// The grammars keep the behaviour of a PEG with ordered choice and full
// backtracking. The conventions that shape positions and messages:
// - an element that skips blanks and then fails leaves the position after the
//   blanks (characters, literals, numbers, keyword tables, lexemes); a rule or
//   a whole-word keyword that fails gives back everything it consumed, blanks
//   included;
// - an expectation failure carries the position at which the failing element
//   was tried, so `expect` right after a failed element reports exactly where
//   that element left the position;
// - the expectation sink holds the last text recorded on any path tried and is
//   never restored when a path is abandoned.

#include "time/ascii_digit.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace yvo::query::grammar {

// Printed descriptions of elements, for reports whose sink is empty.
inline constexpr std::string_view unnamed_rule = "<unnamed-rule>";
inline constexpr std::string_view unsigned_integer = "<unsigned-integer>";
inline constexpr std::string_view end_of_input = "<eoi>";

// The printed description of a literal character or text: the text between
// double quotes.
std::string quoted_description(std::string_view text);

// Thrown past the point of no return of a grammar; the parse ends with it.
class expectation_failure : public std::runtime_error
{
  public:
    expectation_failure(const char * where, std::string_view what);

    // Where the failing element was tried.
    const char * where() const noexcept { return where_; }
    // The element's printed description, used when nothing was recorded.
    const std::string & what_text() const noexcept { return what_; }

  private:
    const char * where_;
    std::string what_;
};

// Space, or one of the five controls from tab to carriage return (9 to 13).
constexpr bool is_blank(char c) noexcept
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

using util::is_digit;

// Setting bit 5 turns an upper-case ASCII letter into its lower case and
// leaves a lower-case one as it is; no other byte lands in 'a' to 'z'.
constexpr bool is_alpha(char c) noexcept
{
    return static_cast<unsigned char>((c | 0x20) - 'a') <= 'z' - 'a';
}

// The characters of a word: a whole-word keyword must not be followed by one.
constexpr bool is_word_char(char c) noexcept
{
    return is_alpha(c) || is_digit(c) || c == '_';
}

constexpr char to_lower(char c) noexcept
{
    return static_cast<unsigned char>(c - 'A') <= 'Z' - 'A' ? static_cast<char>(c | 0x20) : c;
}

constexpr char to_upper(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The state of one parse: the text, the position, the expectation sink and the
// nesting depth. Grammars are stateless objects (or plain functions) that take
// it by reference, so any number of parses may run at once.
class parse_context
{
  public:
    // Deeper nesting fails with an expectation failure instead of running the
    // stack out. A level is what a user writes: a parenthesis opened (of a
    // group, a call, a sub-select or a list), a sign or NOT before an
    // operand, an IF.
    static constexpr int max_depth = 100;
    static constexpr std::string_view too_deep = "at most 100 levels of nesting";

    parse_context(std::string_view text, std::string_view * sink) noexcept
        : first{text.data()}, last{text.data() + text.size()}, pos{first}, sink_{sink}
    {
    }

    const char * const first;
    const char * const last;
    const char * pos;

    std::string_view * sink() const noexcept { return sink_; }
    // Levels of nesting entered and not yet left.
    int depth() const noexcept { return depth_; }

    // Replaces the sink's text; the view must outlive the parse.
    void record(std::string_view text) const noexcept
    {
        if (sink_ != nullptr) *sink_ = text;
        ++records_;
    }
    // How many texts have been recorded so far.
    std::uint64_t records() const noexcept { return records_; }

    bool at_end() const noexcept { return pos == last; }
    // The next byte, or 0 at the end of the text.
    char peek() const noexcept { return pos == last ? '\0' : *pos; }
    std::size_t left() const noexcept { return static_cast<std::size_t>(last - pos); }

    [[gnu::always_inline]] void skip() noexcept
    {
        while (pos != last && is_blank(*pos))
            ++pos;
    }

    // Elements without skipping. On a mismatch the position does not move.
    // In line: every grammar tries them again and again.
    bool raw_character(char c) noexcept
    {
        if (pos == last || *pos != c) return false;
        ++pos;
        return true;
    }
    bool raw_text(std::string_view text) noexcept
    {
        if (left() < text.size() || std::string_view{pos, text.size()} != text) return false;
        pos += text.size();
        return true;
    }
    // Case-insensitive for ASCII letters, no test of what follows.
    [[gnu::always_inline]] bool raw_no_case(std::string_view text) noexcept
    {
        if (left() < text.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!same_no_case(pos[i], text[i])) return false;
        pos += text.size();
        return true;
    }
    // Whether `c` is `word_char` up to the case of an ASCII letter: a letter
    // of the word matches either case of itself (see is_alpha), any other
    // character only itself.
    static constexpr bool same_no_case(char c, char word_char) noexcept
    {
        return is_alpha(word_char) ? (c | 0x20) == (word_char | 0x20) : c == word_char;
    }

    // The same after skipping blanks; a mismatch leaves the position after them.
    [[gnu::always_inline]] bool character(char c) noexcept
    {
        skip();
        return raw_character(c);
    }
    bool text(std::string_view text) noexcept
    {
        skip();
        return raw_text(text);
    }
    [[gnu::always_inline]] bool no_case(std::string_view text) noexcept
    {
        skip();
        return raw_no_case(text);
    }

    // A case-insensitive keyword not followed by a word character. A mismatch
    // gives back the blanks too.
    bool whole_word(std::string_view word) noexcept
    {
        const char * start = pos;
        skip();
        if (raw_whole_word(word)) return true;
        pos = start;
        return false;
    }
    bool raw_whole_word(std::string_view word) noexcept
    {
        const char * start = pos;
        if (!raw_no_case(word)) return false;
        if (pos != last && is_word_char(*pos)) {
            pos = start;
            return false;
        }
        return true;
    }

    // An unsigned decimal number of `min_digits` to `max_digits` digits (no
    // sign). Fails without moving on too few digits or a value that does not
    // fit T; reading stops after `max_digits` digits.
    template <typename T>
    bool raw_unsigned(T & value, int min_digits = 1,
                      int max_digits = std::numeric_limits<int>::max()) noexcept
    {
        static_assert(std::is_unsigned_v<T>);
        const char * p = pos;
        T result = 0;
        int digits = 0;
        while (p != last && digits < max_digits && is_digit(*p)) {
            const T digit = static_cast<T>(*p - '0');
            if (result > (std::numeric_limits<T>::max() - digit) / 10) return false;
            result = static_cast<T>(result * 10 + digit);
            ++p;
            ++digits;
        }
        if (digits < min_digits) return false;
        value = result;
        pos = p;
        return true;
    }

    // An optional sign then an unsigned number, within T's range.
    template <typename T> bool raw_signed(T & value) noexcept
    {
        static_assert(std::is_signed_v<T>);
        using U = std::make_unsigned_t<T>;
        const char * start = pos;
        const bool negative = pos != last && *pos == '-';
        if (pos != last && (*pos == '-' || *pos == '+')) ++pos;
        U magnitude = 0;
        if (!raw_unsigned(magnitude)) {
            pos = start;
            return false;
        }
        const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                                 : static_cast<U>(std::numeric_limits<T>::max());
        if (magnitude > limit) {
            pos = start;
            return false;
        }
        value = negative ? static_cast<T>(U{0} - magnitude) : static_cast<T>(magnitude);
        return true;
    }

    // Throws an expectation failure at the current position.
    [[noreturn]] void fail(std::string_view what) const;
    // Throws at the current position unless `matched`.
    void expect(bool matched, std::string_view what = unnamed_rule) const
    {
        if (!matched) fail(what);
    }

    // Counts one level of nesting for as long as it lives; one too many
    // fails at `at`, where the level opens.
    class nesting
    {
      public:
        explicit nesting(parse_context & context) : nesting{context, context.pos} {}
        nesting(parse_context & context, const char * at);
        ~nesting() { --context_.depth_; }
        nesting(const nesting &) = delete;
        nesting & operator=(const nesting &) = delete;

      private:
        parse_context & context_;
    };

  private:
    std::string_view * sink_;
    mutable std::uint64_t records_ = 0;
    int depth_ = 0;
};

// Restores the position when a rule fails softly: a rule gives back all it
// consumed unless it is committed with `keep`.
class backtrack
{
  public:
    explicit backtrack(parse_context & context) noexcept : context_{context}, mark_{context.pos} {}
    ~backtrack()
    {
        if (!kept_) context_.pos = mark_;
    }
    backtrack(const backtrack &) = delete;
    backtrack & operator=(const backtrack &) = delete;

    // Returns `matched`, keeping the position only when it is true.
    bool keep(bool matched) noexcept
    {
        kept_ = matched;
        return matched;
    }
    const char * mark() const noexcept { return mark_; }

  private:
    parse_context & context_;
    const char * mark_;
    bool kept_ = false;
};

} // namespace yvo::query::grammar

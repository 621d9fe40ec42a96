#pragma once

#include "language/grammar/parse_context.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::query {

// Words with values, looked up by the longest word that begins the input,
// with no test of what follows it. Words are kept in lower case; the first
// value given for a word stays.
//
// The words stand in groups by their first letter, each group longest first:
// a lookup reads only the group of the input's first character, and the
// first word there that matches is the longest (two words of one length
// never both match). An empty word, if any, stands last and matches anywhere.
template <typename T> class keyword_set
{
  public:
    using row = std::pair<std::string_view, T>;

    keyword_set() = default;
    explicit keyword_set(std::span<const row> rows)
    {
        for (const auto & [word, value] : rows)
            add(word, value);
    }
    keyword_set(std::initializer_list<row> rows)
        : keyword_set{std::span<const row>{rows.begin(), rows.size()}}
    {
    }

    void add(std::string_view word, T value)
    {
        std::string lowered{word};
        for (char & c : lowered)
            c = grammar::to_lower(c);
        const std::size_t group = group_of(lowered);
        auto at = entries_.begin() + starts_[group];
        const auto group_end = entries_.begin() + end_of(group);
        for (; at != group_end && at->first.size() >= lowered.size(); ++at)
            if (at->first == lowered) return;
        entries_.emplace(at, std::move(lowered), value);
        for (std::size_t later = group + 1; later < starts_.size(); ++later)
            ++starts_[later];
    }

    // Every word of the set, in lower case, grouped by first letter.
    template <typename F> void for_each_word(F && visit) const
    {
        for (const auto & entry : entries_)
            visit(std::string_view{entry.first});
    }

    // Looks the input up at the position, folding its letters to lower case
    // when `fold_case` (else only the lower-case spelling matches). A miss
    // does not move the position.
    bool match(grammar::parse_context & context, T & value, bool fold_case = true) const noexcept
    {
        const std::size_t left = context.left();
        if (left != 0) {
            const char first = fold_case ? grammar::to_lower(*context.pos) : *context.pos;
            const std::size_t group = static_cast<unsigned char>(first);
            // The first character is the group's: the comparison starts after it.
            for (std::size_t i = starts_[group]; i < starts_[group + 1]; ++i) {
                const std::string & word = entries_[i].first;
                if (word.size() > left || !continues(context.pos, word, fold_case)) continue;
                value = entries_[i].second;
                context.pos += word.size();
                return true;
            }
        }
        return match_empty(value);
    }

    // Whether the whole of `text`, its letters folded to lower case, is one
    // of the words: the same as a match that ends at the end of the text,
    // without trying the words of other lengths.
    bool match_exactly(std::string_view text, T & value) const noexcept
    {
        if (text.empty()) return match_empty(value);
        const std::size_t group = static_cast<unsigned char>(grammar::to_lower(text.front()));
        for (std::size_t i = starts_[group]; i < starts_[group + 1]; ++i) {
            const std::string & word = entries_[i].first;
            if (word.size() > text.size()) continue;
            if (word.size() < text.size()) return false;
            if (!continues(text.data(), word, true)) continue;
            value = entries_[i].second;
            return true;
        }
        return false;
    }

    // The same, then refused (without moving) when a word character follows.
    bool match_whole_word(grammar::parse_context & context, T & value) const noexcept
    {
        const char * start = context.pos;
        T found{};
        if (!match(context, found)) return false;
        if (!context.at_end() && grammar::is_word_char(context.peek())) {
            context.pos = start;
            return false;
        }
        value = found;
        return true;
    }

  private:
    // A group per byte value, then the group of the empty word.
    static constexpr std::size_t empty_group = 256;

    static std::size_t group_of(const std::string & word) noexcept
    {
        return word.empty() ? empty_group : static_cast<unsigned char>(word.front());
    }
    std::size_t end_of(std::size_t group) const noexcept
    {
        return group == empty_group ? entries_.size() : starts_[group + 1];
    }

    bool match_empty(T & value) const noexcept
    {
        if (starts_[empty_group] == entries_.size()) return false;
        value = entries_[starts_[empty_group]].second;
        return true;
    }

    // Whether the input at `at` goes on as `word` (lower case, not empty)
    // after its first character; folded, a letter of the word matches either
    // case of itself.
    static bool continues(const char * at, const std::string & word, bool fold_case) noexcept
    {
        for (std::size_t i = 1; i < word.size(); ++i)
            if (fold_case ? !grammar::parse_context::same_no_case(at[i], word[i]) : at[i] != word[i])
                return false;
        return true;
    }

    std::vector<std::pair<std::string, T>> entries_;
    // Where each group begins in `entries_`; a group ends where the next begins.
    std::array<std::uint16_t, empty_group + 1> starts_{};
};

// A keyword table over an enumeration: case-insensitive, the longest keyword
// that the coming characters spell wins, with no whole-word test (INT64 reads
// as the row INT64, INTX as the row INT before the letter X). Before every
// attempt it records its description, "name (one of A, B or C)".
template <typename T> class symbols_parser
{
  public:
    using row = std::pair<std::string_view, T>;

    symbols_parser(std::string name, std::span<const row> rows) : name_{std::move(name)}
    {
        description_ = name_ + " (one of ";
        for (const auto & [keyword, value] : rows) {
            words_.add(keyword, value);
            for (char c : keyword)
                description_ += grammar::to_upper(c);
            description_ += ", ";
        }
        replace_last(description_, ")");
        replace_last(description_, " or ");
    }

    symbols_parser(std::string name, std::initializer_list<row> rows)
        : symbols_parser{std::move(name), std::span<const row>{rows.begin(), rows.size()}}
    {
    }

    const std::string & name() const noexcept { return name_; }
    const std::string & description() const noexcept { return description_; }

    // Records the description, skips blanks and reads the longest keyword. A
    // miss gives the blanks back, as any rule that fails.
    bool parse(grammar::parse_context & context, T & value) const
    {
        context.record(description_);
        const char * start = context.pos;
        context.skip();
        if (words_.match(context, value)) return true;
        context.pos = start;
        return false;
    }

  private:
    static void replace_last(std::string & text, std::string_view by)
    {
        const auto at = text.rfind(", ");
        if (at != std::string::npos) text.replace(at, 2, by);
    }

    std::string name_;
    keyword_set<T> words_;
    std::string description_;
};

} // namespace yvo::query

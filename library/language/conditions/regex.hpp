#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::query {

// The regular expression of a match condition: POSIX extended syntax,
// matched against whole texts, character by character (UTF-8: `.` takes one
// character, whatever its length in bytes). The pattern comes from query
// text, so the engine bounds the work of compiling and of every match: a
// hostile pattern fails to compile, or fails to match, instead of running
// away.
class regex
{
  public:
    // The longest pattern compiled. Each of the engine's compiled forms (over
    // bytes, over characters) takes up to about 260 bytes for each byte of
    // pattern (".*" repeated, without regard to case), and its memory cannot
    // be bounded otherwise; a LIKE pattern counts as the regular expression
    // it becomes.
    static constexpr std::size_t max_pattern_size = 8192;

    regex() = default;
    regex(bool case_sensitive, std::string pattern)
        : case_sensitive_{case_sensitive}, pattern_{std::move(pattern)}
    {
    }

    bool case_sensitive() const noexcept { return case_sensitive_; }
    const std::string & pattern() const noexcept { return pattern_; }
    bool compiled() const noexcept { return compiled_ != nullptr; }

    // Success, or query error 4 ("the regular expression is invalid") with
    // the previous compiled form kept, also for a pattern longer than
    // max_pattern_size. An empty pattern drops it.
    boost::system::error_code compile();
    // Whether the whole text matches; without a compiled form only the empty
    // text does. A match that exceeds the engine's bounds is no match.
    bool match(std::string_view text) const;
    // As match, but empty when the engine gave up, so that a caller can fail
    // instead of reading the give-up as a mismatch.
    std::optional<bool> try_match(std::string_view text) const;

    // The compiled form takes no part.
    friend bool operator==(const regex & left, const regex & right) noexcept
    {
        return left.case_sensitive_ == right.case_sensitive_ && left.pattern_ == right.pattern_;
    }
    bool shares_compiled_form(const regex & other) const noexcept { return compiled_ == other.compiled_; }

  private:
    // The engine's compiled automaton, kept out of this widely read header.
    struct engine;

    bool case_sensitive_{true};
    std::string pattern_;
    std::shared_ptr<const engine> compiled_;
};

} // namespace yvo::query

#include "language/conditions/regex.hpp"

#include "errors/query_error.hpp"
#include "util/utf8.hpp"

#include <boost/regex.hpp>

#include <mutex>
#include <stdexcept>

namespace yvo::query {

namespace {

boost::regex::flag_type pattern_flags(bool case_sensitive) noexcept
{
    boost::regex::flag_type flags = boost::regex::extended | boost::regex::optimize;
    if (!case_sensitive) flags |= boost::regex::icase;
    return flags;
}

// The wide texts of the matches of one thread, kept for the next match.
std::wstring & thread_wide_text()
{
    thread_local std::wstring text;
    return text;
}

} // namespace

// A pattern matches characters, not bytes: `.` and `_` take one UTF-8
// character, `[ïa]` either character. The pattern is compiled over code
// points, and so is each text matched. Over a pattern and a text that are
// both ASCII, bytes are characters and match alike; such a pattern is also
// compiled over bytes, which match ASCII texts without decoding them and,
// for bracket expressions, twice as fast. The other form is compiled when
// a text first needs it.
struct regex::engine
{
    std::string pattern;
    boost::regex::flag_type flags;
    std::optional<boost::regex> bytes;
    mutable std::once_flag wide_compiled;
    mutable std::optional<boost::wregex> wide;

    const boost::wregex & characters() const
    {
        std::call_once(wide_compiled, [this] {
            std::wstring points;
            util::decode_code_points(pattern, points);
            wide.emplace(points, flags);
        });
        return *wide;
    }
};

boost::system::error_code regex::compile()
{
    if (pattern_.empty()) {
        compiled_.reset();
        return {};
    }
    if (pattern_.size() > max_pattern_size) return make_error_code(error::invalid_regular_expression);
    try {
        auto made = std::make_shared<engine>();
        made->pattern = pattern_;
        made->flags = pattern_flags(case_sensitive_);
        if (util::is_ascii(pattern_))
            made->bytes.emplace(pattern_, made->flags);
        else
            (void)made->characters();
        compiled_ = std::move(made);
    } catch (const boost::regex_error &) {
        return make_error_code(error::invalid_regular_expression);
    }
    return {};
}

bool regex::match(std::string_view text) const
{
    return try_match(text).value_or(false);
}

std::optional<bool> regex::try_match(std::string_view text) const
{
    const std::shared_ptr<const engine> compiled = compiled_;
    if (compiled == nullptr) return text.empty();
    try {
        if (compiled->bytes && util::is_ascii(text))
            return boost::regex_match(text.begin(), text.end(), *compiled->bytes);
        const boost::wregex & characters = compiled->characters();
        std::wstring & points = thread_wide_text();
        util::decode_code_points(text, points);
        return boost::regex_match(points.cbegin(), points.cend(), characters);
    } catch (const std::runtime_error &) {
        // The engine gave up: the match would take too long or too much
        // memory.
        return std::nullopt;
    }
}

} // namespace yvo::query

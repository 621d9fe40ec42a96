#include "language/conditions/regex.hpp"

#include "errors/query_error.hpp"

#include <boost/regex.hpp>

#include <stdexcept>

namespace yvo::query {

struct regex::engine
{
    boost::regex automaton;
};

boost::system::error_code regex::compile()
{
    if (pattern_.empty())
    {
        compiled_.reset();
        return {};
    }
    if (pattern_.size() > max_pattern_size) return make_error_code(error::invalid_regular_expression);
    boost::regex::flag_type flags = boost::regex::extended | boost::regex::optimize;
    if (!case_sensitive_) flags |= boost::regex::icase;
    try
    {
        compiled_ = std::make_shared<const engine>(engine{boost::regex{pattern_, flags}});
    }
    catch (const boost::regex_error &)
    {
        return make_error_code(error::invalid_regular_expression);
    }
    return {};
}

bool regex::match(std::string_view text) const { return try_match(text).value_or(false); }

std::optional<bool> regex::try_match(std::string_view text) const
{
    const std::shared_ptr<const engine> compiled = compiled_;
    if (compiled == nullptr) return text.empty();
    try
    {
        return boost::regex_match(text.begin(), text.end(), compiled->automaton);
    }
    catch (const std::runtime_error &)
    {
        // The engine gave up: the match would take too long or too much
        // memory.
        return std::nullopt;
    }
}

} // namespace yvo::query

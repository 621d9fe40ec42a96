#pragma once

#include "log/level.hpp"
#include "records/entries/id.hpp"
#include "util/json/converter.hpp"

// Members that travel as texts of their own form: log levels by name, node
// identifiers in the form yvo::to_string writes.
namespace yvo::json::detail {

// Exactly one level name, or one word of an optional sign and decimal digits
// (anything after the digits ignored) whose number fits one byte. Blanks
// anywhere, other cases of the names and out-of-width numbers are refused.
bool read_log_level_text(std::string_view text, yvo::log::level & out) noexcept;

template <> struct converter<yvo::log::level>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    yvo::log::level & target)
    {
        if (!value.is_string()) return make_error_code(conversion_error::expected_string);
        if (!read_log_level_text(value.get_string(), target)) {
            return make_error_code(conversion_error::expected_log_level);
        }
        return {};
    }

    // The level's name, "unknown" outside the named levels.
    static void to_json_tree(boost::json::value & out, yvo::log::level source)
    {
        out = yvo::log::level_name(source);
    }
};

template <> struct converter<yvo::id>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value, yvo::id & target)
    {
        if (!value.is_string()) return make_error_code(conversion_error::expected_string);
        yvo::id read;
        if (yvo::parse_id(value.get_string(), read)) return make_error_code(conversion_error::expected_id);
        target = read;
        return {};
    }

    static void to_json_tree(boost::json::value & out, const yvo::id & source)
    {
        out = yvo::to_string(source);
    }
};

} // namespace yvo::json::detail

#pragma once

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

#include <type_traits>

namespace yvo::json {

// The category of the JSON converters' errors: a JSON value of the wrong kind.
const boost::system::error_category & json_category() noexcept;

namespace detail {

enum class conversion_error : int
{
    expected_null = 0x10001,
    expected_object = 0x10002,
    expected_array = 0x10003,
    expected_string = 0x10004,
    expected_boolean = 0x10005,
    expected_number = 0x10006,
    expected_integer = 0x10007,
    expected_time_point = 0x10008,
    expected_id = 0x10009,
    expected_endpoint = 0x1000A,
    expected_log_level = 0x1000B,
};

boost::system::error_code make_error_code(conversion_error value) noexcept;

} // namespace detail

} // namespace yvo::json

template <> struct boost::system::is_error_code_enum<yvo::json::detail::conversion_error> : std::true_type
{
};

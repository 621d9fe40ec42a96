#include "util/json/error.hpp"

#include <string>

namespace yvo::json {

namespace {

class json_error_category final : public boost::system::error_category
{
  public:
    const char * name() const noexcept override { return "json"; }

    using boost::system::error_category::message;
    std::string message(int value) const override
    {
        using detail::conversion_error;
        switch (value) {
        case 0:
            return "No error";
        case static_cast<int>(conversion_error::expected_null):
            return "Expected null";
        case static_cast<int>(conversion_error::expected_object):
            return "Expected a JSON object";
        case static_cast<int>(conversion_error::expected_array):
            return "Expected a JSON array";
        case static_cast<int>(conversion_error::expected_string):
            return "Expected a string";
        case static_cast<int>(conversion_error::expected_boolean):
            return "Expected a boolean";
        case static_cast<int>(conversion_error::expected_number):
            return "Expected a number";
        case static_cast<int>(conversion_error::expected_integer):
            return "Expected an integer number";
        case static_cast<int>(conversion_error::expected_time_point):
            return "Expected a time point";
        case static_cast<int>(conversion_error::expected_id):
            return "Expected an id";
        case static_cast<int>(conversion_error::expected_endpoint):
            return "Expected an endpoint";
        case static_cast<int>(conversion_error::expected_log_level):
            return "Expected a log level";
        default:
            return "Unknown error code";
        }
    }
};

} // namespace

const boost::system::error_category & json_category() noexcept
{
    static const json_error_category category;
    return category;
}

namespace detail {

boost::system::error_code make_error_code(conversion_error value) noexcept
{
    return {static_cast<int>(value), json_category()};
}

} // namespace detail

} // namespace yvo::json

#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::query {

// Errors of the query language. Value 3 is not used and has no text.
enum class error : std::uint8_t
{
    malformed_query = 1,
    invalid_query_expression = 2,
    invalid_regular_expression = 4,
    invalid_query = 5,
};

class query_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 14;

    query_error_category() noexcept;
};

const query_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::query

template <> struct boost::system::is_error_code_enum<yvo::query::error> : std::true_type
{
};

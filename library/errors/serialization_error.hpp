#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::serialization {

enum class error : std::int8_t
{
    unexpected_byte = 1,
    // Every decoder reports this when its input ends before a value is complete.
    truncated_input = 2,
    inconsistent_result = 3,
    unsupported = 4,
    too_large = 5,
};

class serialization_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 10;

    serialization_error_category() noexcept;
};

const serialization_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::serialization

template <> struct boost::system::is_error_code_enum<yvo::serialization::error> : std::true_type
{
};

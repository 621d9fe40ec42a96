#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::kernel {

enum class error : std::int8_t
{
    not_found = 1,
    already_exists = 2,
    conflict = 3,
    not_implemented = 4,
    already_evicted = 5,
    unexpected_value = 6,
    internal_error = 7,
    out_of_bounds = 8,
    write_protected = 9,
    content_mismatch = 10,
    prefix_too_short = 11,
    incompatible_type = 12,
    container_empty = 13,
    container_full = 14,
    element_not_found = 15,
    element_already_exists = 16,
    overflow = 17,
    underflow = 18,
    tag_already_set = 19,
    tag_not_set = 20,
    entry_too_large = 21,
    disabled = 22,
    unknown_message_id = 23,
    clock_skew = 24,
    access_denied = 25,
    login_failed = 26,
    column_not_found = 27,
    unknown_user = 28,
    async_pipeline_full = 29,
};

class kernel_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 7;

    kernel_error_category() noexcept;
};

const kernel_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::kernel

template <> struct boost::system::is_error_code_enum<yvo::kernel::error> : std::true_type
{
};

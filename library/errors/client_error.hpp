#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::client {

// Errors that the client library raises itself.
enum class error : std::int8_t
{
    unexpected_future_status = 1,
    buffer_too_small = 2,
    invalid_handle = 3,
    reserved_alias = 4,
    invalid_iterator = 5,
    skipped = 6,
    transaction_partial_failure = 7,
    iterator_end = 8,
    alias_too_long = 9,
    query_too_complex = 10,
    uninitialized = 11,
    partial_failure = 12,
    operation_unsupported = 13,
    // What a flat-interface code without an internal counterpart maps back to.
    unmapped = 14,
};

class client_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 12;

    client_error_category() noexcept;
};

const client_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::client

template <> struct boost::system::is_error_code_enum<yvo::client::error> : std::true_type
{
};

#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::crypto {

// Failures of keys and of the secure channel.
enum class error : std::int8_t
{
    invalid_key = 1,
    authentication_failed = 2,
    security_disabled = 3,
};

class crypto_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 13;

    crypto_error_category() noexcept;
};

const crypto_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::crypto

template <> struct boost::system::is_error_code_enum<yvo::crypto::error> : std::true_type
{
};

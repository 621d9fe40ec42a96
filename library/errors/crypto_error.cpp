#include "errors/crypto_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::crypto {

namespace {

constexpr std::array<std::string_view, 4> texts{
    "",
    "the provided cryptographic key is invalid",
    "authentication failed",
    "a secure channel could not be established because security is disabled",
};

} // namespace

crypto_error_category::crypto_error_category() noexcept
    : table_error_category{category_id, "yvo crypto", texts, "unknown error"}
{
}

const crypto_error_category & error_category() noexcept
{
    return util::registered_category<crypto_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::crypto

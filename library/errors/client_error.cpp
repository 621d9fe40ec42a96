#include "errors/client_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::client {

namespace {

// The texts of the flat interface where a code has one.
constexpr std::array<std::string_view, 14> texts{
    "",
    "got a future with unexpected status",
    "The provided buffer is too small.",
    "The handle is invalid.",
    "The alias or prefix is reserved.",
    "The iterator is invalid",
    "This operation has been skipped because of an error that occurred in another operation.",
    "An unrecoverable error occurred while committing or rollbacking the transaction.",
    "The iterator reached the end of the collection.",
    "The alias or prefix is too long.",
    "The query has been refused as it would result in excessive server load.",
    "Uninitialized error variable.",
    "The query partially failed.",
    "The operation is unsupported",
};

} // namespace

client_error_category::client_error_category() noexcept
    : table_error_category{category_id, "yvo client", texts, "unknown client error"}
{
}

const client_error_category & error_category() noexcept
{
    return util::registered_category<client_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::client

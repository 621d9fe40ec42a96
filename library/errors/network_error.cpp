#include "errors/network_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::network {

namespace {

constexpr std::array<std::string_view, 8> texts{
    "",
    "session has been forcefully terminated (time out)",
    "session has been forcefully reseted (reconnection)",
    "session gracefully closed by peer",
    "spurious data detected",
    "the network data has been corrupted",
    "the network reply has been delayed",
    "the network input buffer is too small to complete the operation",
};

} // namespace

network_error_category::network_error_category() noexcept
    : table_error_category{category_id, "yvo network", texts, "unknown network error"}
{
}

const network_error_category & error_category() noexcept
{
    return util::registered_category<network_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::network

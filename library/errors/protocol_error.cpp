#include "errors/protocol_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::protocol {

namespace {

constexpr std::array<std::string_view, 7> texts{
    "",
    "invalid protocol version",
    "the requested operation is not implemented",
    "the packet header is invalid",
    "",
    "compression error",
    "decompression error",
};

} // namespace

protocol_error_category::protocol_error_category() noexcept
    : table_error_category{category_id, "yvo network", texts, "unknown error"}
{
}

const protocol_error_category & error_category() noexcept
{
    return util::registered_category<protocol_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::protocol

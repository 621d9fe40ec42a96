#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::network {

// Failures of sessions and replies on the transport.
enum class error : std::int8_t
{
    timeout_termination = 1,
    reset_for_reconnection = 2,
    closed_by_peer = 3,
    spurious_data = 4,
    corrupted_data = 5,
    reply_delayed = 6,
    input_buffer_too_small = 7,
};

class network_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 5;

    network_error_category() noexcept;
};

const network_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::network

template <> struct boost::system::is_error_code_enum<yvo::network::error> : std::true_type
{
};

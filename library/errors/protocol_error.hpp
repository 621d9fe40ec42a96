#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::protocol {

// Failures of framing, protocol versions and compression. Lives with the
// transport that raises them; it reports the same name as the network
// category and is told apart by its id.
enum class error : std::int8_t
{
    invalid_version = 1,
    not_implemented = 2,
    invalid_header = 3,
    compression_error = 5,
    decompression_error = 6,
};

class protocol_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 9;

    protocol_error_category() noexcept;
};

const protocol_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::protocol

template <> struct boost::system::is_error_code_enum<yvo::protocol::error> : std::true_type
{
};

#pragma once

// Errors of a node's storage layer as the client receives them: codes of this
// category travel between node and client under the one-byte id 8.

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::persistence {

enum class error : std::int8_t
{
    not_found = 1,
    corrupted = 2,
    not_supported = 3,
    invalid_argument = 4,
    io_error = 5,
    expired = 6,
    busy = 7,
    timed_out = 8,
    aborted = 9,
    incomplete_io = 10,
    quota_exceeded = 11,
    already_exists = 12,
    volume_too_small = 13,
    entry_too_large = 14,
    incompatible_type = 15,
    iterator_end = 16,
};

class persistence_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 8;

    persistence_error_category() noexcept;
};

const persistence_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::persistence

template <> struct boost::system::is_error_code_enum<yvo::persistence::error> : std::true_type
{
};

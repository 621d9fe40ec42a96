#pragma once

#include "errors/table_error_category.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <type_traits>

namespace yvo::chord {

// Errors of the ring of cluster nodes.
enum class error : std::int8_t
{
    unstable_ring = 1,
    wrong_peer = 2,
    topology_mismatch = 3,
    unexpected_reply = 4,
    internal_error = 5,
    not_implemented = 6,
    logic_error = 7,
    node_not_found = 8,
    already_in_progress = 9,
    duplicate_broadcast = 10,
    duplicate_node_id = 11,
    disabled = 12,
};

class chord_error_category final : public util::table_error_category
{
  public:
    static constexpr std::uint8_t category_id = 6;

    chord_error_category() noexcept;
};

const chord_error_category & error_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;

} // namespace yvo::chord

template <> struct boost::system::is_error_code_enum<yvo::chord::error> : std::true_type
{
};

#include "errors/chord_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::chord {

namespace {

constexpr std::array<std::string_view, 13> texts{
    "",
    "ring is unstable - retry later",
    "a request was sent to the wrong peer",
    "the ring topology does not match the client's topology",
    "unexpected reply from the remote node",
    "internal error",
    "the requested chord operation is not implemented",
    "the chord algorithm stopped as it encountered a logic error",
    "the requested node could not be found",
    "the chord operation is already in progress",
    "the chord broadcast requested generated a duplicate",
    "a duplicate node id has been found on the ring",
    "the chord operation cannot be performed because it has been disabled",
};

} // namespace

chord_error_category::chord_error_category() noexcept
    : table_error_category{category_id, "yvo chord", texts, "unknown chord error"}
{
}

const chord_error_category & error_category() noexcept
{
    return util::registered_category<chord_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::chord

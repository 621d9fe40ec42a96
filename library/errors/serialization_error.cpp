#include "errors/serialization_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::serialization {

namespace {

constexpr std::array<std::string_view, 6> texts{
    "",
    "unexpected byte during unmarshaling",
    "unexpected end of input stream during unmarshaling",
    "unmarshaling produced an inconsistent result",
    "serialization for this type is unsupported",
    "the data to (de)serialize is too large",
};

} // namespace

serialization_error_category::serialization_error_category() noexcept
    : table_error_category{category_id, "yvo serialization", texts, "unknown serialization error"}
{
}

const serialization_error_category & error_category() noexcept
{
    return util::registered_category<serialization_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::serialization

#include "errors/query_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::query {

namespace {

constexpr std::array<std::string_view, 6> texts{
    "",
    "the query is malformed",
    "the query expression is invalid",
    "",
    "the regular expression is invalid",
    "the query is invalid",
};

} // namespace

query_error_category::query_error_category() noexcept
    : table_error_category{category_id, "yvo query", texts, "unknown query error"}
{
}

const query_error_category & error_category() noexcept
{
    return util::registered_category<query_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::query

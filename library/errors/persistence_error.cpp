#include "errors/persistence_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::persistence {

namespace {

constexpr std::array<std::string_view, 17> texts{
    "",
    "the entry was not found on the disk",
    "persisted data is corrupted",
    "the operation is not supported",
    "invalid argument",
    "I/O error",
    "the persisted entry expired",
    "the persistence layer is busy",
    "the persistence layer timed out",
    "the I/O operation has been aborted",
    "incomplete I/O operation",
    "disk quota exceeded",
    "the persisted entry already exists",
    "the volume is too small",
    "the entry to store is too large",
    "the operation is incompatible with the entry type",
    "the iterator has reached the end",
};

} // namespace

persistence_error_category::persistence_error_category() noexcept
    : table_error_category{category_id, "yvo persistence", texts, "unknown persistence error"}
{
}

const persistence_error_category & error_category() noexcept
{
    return util::registered_category<persistence_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::persistence

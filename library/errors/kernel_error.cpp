#include "errors/kernel_error.hpp"

#include "errors/error_category_repository.hpp"

#include <array>
#include <string_view>

namespace yvo::kernel {

namespace {

constexpr std::array<std::string_view, 30> texts{
    "",
    "the entry was not found",
    "the entry already exists",
    "the operation has been aborted because it conflicts with another",
    "the operation is not implemented",
    "the entry is already evicted",
    "unexpected value",
    "internal kernel error",
    "index out of bounds",
    "the kernel is currently write protected",
    "the content does not match",
    "the prefix is too short",
    "the entry type is incompatible with this operation",
    "the container is empty",
    "the container is full",
    "the element was not found",
    "the element already exists",
    "the operation provokes overflow",
    "the operation provokes underflow",
    "the entry is already tagged with the given tag",
    "the entry is not tagged with the given tag",
    "the entry is larger than the allowed limit on this node",
    "the kernel operation cannot be performed because it has been disabled",
    "unknown or invalid message ID",
    "a clock skew is preventing the operation from completing successfully",
    "access to the entry has been denied",
    "login failed for the user",
    "the timeseries does not contain this column",
    "unknown user",
    "the asynchronous write pipeline is full",
};

} // namespace

kernel_error_category::kernel_error_category() noexcept
    : table_error_category{category_id, "yvo kernel", texts, "unknown kernel error"}
{
}

const kernel_error_category & error_category() noexcept
{
    return util::registered_category<kernel_error_category>();
}

boost::system::error_code make_error_code(error value) noexcept
{
    return {static_cast<int>(value), error_category()};
}

} // namespace yvo::kernel

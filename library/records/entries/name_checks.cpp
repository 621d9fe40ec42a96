#include "records/entries/name_checks.hpp"

#include "errors/api_exception.hpp"
#include "util/utf8.hpp"

namespace yvo {

void refuse_too_long_name(std::string_view label, std::size_t max_length, std::size_t given)
{
    // The limit counts bytes of UTF-8, which the interface's own text calls
    // characters: the line after it says which, and how many the name has.
    throw api_exception(
        yvo_e_alias_too_long, log::level::error,
        "Got too big {} (max {} characters)\n{} bytes of UTF-8 given: the limit counts bytes, "
        "not characters.",
        label, max_length, given);
}

void check_given_name(std::string_view name, std::string_view label, std::size_t max_length)
{
    if (name.empty()) throw api_exception(yvo_e_invalid_argument, log::level::error, "Got empty {}", label);
    if (name.size() > max_length) refuse_too_long_name(label, max_length, name.size());
    if (!util::is_valid_utf8(name))
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got invalid UTF-8 string (size {})",
                            name.size());
}

void check_new_entry_name(std::string_view name, std::string_view label)
{
    check_given_name(name, label);
    if (name.starts_with(".."))
        throw api_exception(yvo_e_reserved_alias, log::level::error, "Got {} with reserved alias name",
                            label);
}

} // namespace yvo

#include "records/entries/name_checks.hpp"

#include "errors/api_exception.hpp"
#include "util/utf8.hpp"

namespace yvo {

void check_given_name(std::string_view name, std::string_view label, std::size_t max_length)
{
    if (name.empty()) throw api_exception(yvo_e_invalid_argument, log::level::error, "Got empty {}", label);
    if (name.size() > max_length)
        throw api_exception(yvo_e_alias_too_long, log::level::error, "Got too big {} (max {} characters)",
                            label, max_length);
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

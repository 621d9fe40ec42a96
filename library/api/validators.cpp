#include "api/validators.hpp"

#include "util/safe_string_length.hpp"
#include "util/utf8.hpp"

namespace yvo::api {

namespace {

// Names beginning with ".." belong to the library's internal entries.
std::string_view validate_unreserved_text(const char * text, std::string_view name)
{
    const std::string_view checked = validate_string(text, name, max_alias_length);
    if (checked.starts_with(".."))
        throw api_exception(yvo_e_reserved_alias, log::level::error, "Got {} with reserved alias name", name);
    return checked;
}

} // namespace

std::string_view validate_string(const char * text, std::string_view name, std::size_t max_length)
{
    if (text == nullptr) throw api_exception(yvo_e_invalid_argument, log::level::error, "Got NULL {}", name);
    // One byte past the limit tells "too long" without reading further.
    const std::size_t bound = max_length == SIZE_MAX ? max_length : max_length + 1;
    const std::size_t length = safe_string_length(text, bound);
    if (length == 0) throw api_exception(yvo_e_invalid_argument, log::level::error, "Got empty {}", name);
    if (length > max_length)
        throw api_exception(yvo_e_alias_too_long, log::level::error, "Got too big {} (max {} characters)",
                            name, max_length);
    if (!util::is_valid_utf8(text, length))
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got invalid UTF-8 string (size {})",
                            length);
    return {text, length};
}

unreserved_alias validate_unreserved_alias(const char * alias)
{
    const std::string_view checked = validate_unreserved_text(alias, "alias");
    return {compute_alias_id(checked), checked.data(), checked.size() + 1};
}

yvo::alias<> validate_unreserved_alias_string(const char * text, std::string_view name)
{
    return make_alias(std::string{validate_unreserved_text(text, name)});
}

} // namespace yvo::api

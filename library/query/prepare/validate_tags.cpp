#include "query/prepare/validate_tags.hpp"

#include <string_view>

namespace yvo::query {

namespace {

bool starts_with_two_dots(std::string_view name) noexcept
{
    return name.starts_with("..");
}

} // namespace

yvo_error_t validate_tags::execute() const
{
    for (const std::string & tag : tags_) {
        if (tag.size() > max_tag_length) {
            errors_.append_error("Tag '{}' is too long (max {} characters).", tag, max_tag_length);
            return yvo_e_alias_too_long;
        }
        if (tag.empty()) {
            errors_.append_error(std::string_view{"Cannot process empty tag."});
            return yvo_e_invalid_argument;
        }
        if (starts_with_two_dots(tag)) {
            errors_.append_error("Cannot process reserved tag '{}'.", tag);
            return yvo_e_invalid_argument;
        }
    }
    for (const auto & [table, info] : tables_) {
        if (starts_with_two_dots(table.name)) {
            errors_.append_error("Cannot process tags for reserved alias '{}'.", table.name);
            return yvo_e_invalid_argument;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query

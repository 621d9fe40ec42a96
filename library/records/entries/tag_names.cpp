#include "records/entries/tag_names.hpp"
#include "util/consume_literal.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace yvo {
namespace {

// One or more alias characters.
std::optional<std::string_view> read_part(std::string_view & text) noexcept
{
    const auto last = std::find_if_not(text.begin(), text.end(), alias_p);
    const auto length = static_cast<std::size_t>(last - text.begin());
    if (length == 0) return std::nullopt;
    const std::string_view part = text.substr(0, length);
    text.remove_prefix(length);
    return part;
}

// The (tag, entry) of a link name.
std::optional<std::pair<std::string_view, std::string_view>> read_link(const char * begin, const char * end)
{
    if (begin == nullptr || end == nullptr || end < begin) return std::nullopt;
    std::string_view text{begin, static_cast<std::size_t>(end - begin)};
    if (!consume_literal(text, "..tag.'")) return std::nullopt;
    const auto tag = read_part(text);
    if (!tag || !consume_literal(text, "'.'")) return std::nullopt;
    const auto entry = read_part(text);
    if (!entry || !consume_literal(text, "'.tag")) return std::nullopt;
    return std::pair{*tag, *entry};
}

} // namespace

alias<> compute_tag_link_alias(slice tag, slice entry)
{
    if (tag.empty() || entry.empty()) return {};
    return format_alias("..tag.'{}'.'{}'.tag", tag, entry);
}

std::string tag_leaf_prefix(slice tag)
{
    return tag.empty() ? std::string{} : fmt::format("..tag.'{}'.", name_text(tag));
}

std::string tag_leaf_suffix(slice entry)
{
    return entry.empty() ? std::string{} : fmt::format(".'{}'.tag", name_text(entry));
}

bool tag_link_parser::get_tag_alias(const char * begin, const char * end, std::string & out)
{
    const auto link = read_link(begin, end);
    if (link) out.append(link->first);
    return link.has_value();
}

bool tag_link_parser::get_entry_alias(const char * begin, const char * end, std::string & out)
{
    const auto link = read_link(begin, end);
    if (link) out.append(link->second);
    return link.has_value();
}

} // namespace yvo

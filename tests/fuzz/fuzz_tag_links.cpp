#include "fuzz/checks.hpp"
#include "records/entries/tag_names.hpp"

#include <string>
#include <string_view>

// Input: the name of a tag link as a listing of a node returns it, read by
// both link readers. Whatever they read back must build the link again: the
// name starts with the link of the tag and the entry they give.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const std::string_view name{reinterpret_cast<const char *>(data), size};
    std::string tag;
    std::string entry;
    const bool tag_read = yvo::tag_link_parser::get_tag_alias(name.data(), name.data() + name.size(), tag);
    const bool entry_read =
        yvo::tag_link_parser::get_entry_alias(name.data(), name.data() + name.size(), entry);
    if (tag_read != entry_read) yvo::fuzz::fault("one reader takes a link the other refuses");
    if (!tag_read) return 0;
    if (tag.empty() || entry.empty()) yvo::fuzz::fault("a link read back with an empty part");
    for (const std::string_view part : {std::string_view{tag}, std::string_view{entry}})
        if (part.find('\'') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            yvo::fuzz::fault("a part holds an apostrophe or a zero");
    const auto link = yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{entry});
    if (!name.starts_with(link.name)) yvo::fuzz::fault("the parts do not build the link again");
    return 0;
}

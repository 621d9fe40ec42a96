#pragma once

// Names of the link entries that attach a tag to an entry:
//
//   ..tag.'<tag>'.'<entry>'.tag
//
// Listing names that begin with a tag's leaf prefix lists its links; listing
// names that end with an entry's leaf suffix lists the links of the entry.

#include "records/entries/alias.hpp"

#include <string>

namespace yvo {

// The link name with its identifier; the empty alias when either slice is empty.
alias<> compute_tag_link_alias(slice tag, slice entry);

// "..tag.'<tag>'."; empty for an empty slice.
std::string tag_leaf_prefix(slice tag);

// ".'<entry>'.tag"; empty for an empty slice.
std::string tag_leaf_suffix(slice entry);

// A character of a tag or entry name that a link name can be read back with:
// any byte but the apostrophe, which closes the quoted part, and the zero,
// which ends the name. Every name that can be attached (a zero-terminated
// text without an apostrophe, in any encoding) reads back whole, so that the
// links of a name in UTF-8 can be listed, counted and taken off like any
// other. Builders do not check it.
constexpr bool alias_p(char c) noexcept
{
    return c != '\'' && c != '\0';
}

// Readers of link names. Each matches the whole shape from `begin` (text after
// the closing "'.tag" is not checked) and on success appends the kept part,
// the tag or the entry, to `out`.
struct tag_link_parser
{
    static bool get_tag_alias(const char * begin, const char * end, std::string & out);
    static bool get_entry_alias(const char * begin, const char * end, std::string & out);
};

} // namespace yvo

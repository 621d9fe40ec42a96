#include "client/entries/entry_change.hpp"

#include <fmt/format.h>

namespace yvo::client {

change_words entry_change(std::string_view doing, std::string_view kind, const alias<const char *> & entry,
                          std::string_view may_have)
{
    return entry_change(doing, kind, std::string_view{entry.name}, may_have);
}

change_words entry_change(std::string_view doing, std::string_view kind, std::string_view entry,
                          std::string_view may_have)
{
    return {fmt::format("{} {} '{}'", doing, kind, entry),
            fmt::format("{}. Read the {} before making the call again", may_have, kind), "of the entry"};
}

} // namespace yvo::client

#include "query/prepare/set_apart_sub_select_tables.hpp"

#include <cstdint>
#include <utility>

namespace yvo::query {

yvo_error_t set_apart_sub_select_tables::execute() const
{
    constexpr auto named = static_cast<std::uint32_t>(table_origin::from | table_origin::join);
    auto & tables = prepared_.tables;
    for (auto at = tables.begin(); at != tables.end();) {
        if ((static_cast<std::uint32_t>(at->second.origin) & named) != 0) {
            ++at;
            continue;
        }
        prepared_.sub_select_tables.insert_or_assign(at->first, std::move(at->second));
        at = tables.erase(at);
    }
    return yvo_e_ok;
}

} // namespace yvo::query

#pragma once

// Handing an alias list to the caller of the flat interface.

#include "client/entries/aliases_list.hpp"
#include "client/handle/node_client_base.hpp"

#include <cstddef>
#include <memory>

namespace yvo::api {

// A list with at least one alias goes to the objects tracker ("alias list")
// under the address of its pointer array, which the caller receives with the
// count; an empty list is dropped and the outputs keep null and 0.
inline void hand_out_aliases(client::node_client_base & handle, std::unique_ptr<client::aliases_list> list,
                             const char *** aliases, std::size_t * alias_count)
{
    if (list->empty()) return;
    const char ** pointers = list->get_pointers();
    const std::size_t count = list->size();
    handle.objects().track(pointers, any_unique_ptr{std::move(list)}, "alias list");
    *aliases = pointers;
    *alias_count = count;
}

} // namespace yvo::api

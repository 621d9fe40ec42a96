#include "client/entries/blob_scan.hpp"

#include "client/entries/alias_search.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/tables/ring_walk.hpp"
#include "serialization/protocol/string_scan.hpp"

#include <mutex>

namespace yvo::client {

namespace {

template <typename Message>
yvo_error_t scan_contents(node_client_base & handle, boost::asio::const_buffer pattern,
                          protocol::blob::pattern_type type, std::int64_t max_count, aliases_list & out)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (!out.empty()) return yvo_e_invalid_argument;
    chord::map map;
    {
        const std::unique_lock lock{handle.ring().mutex};
        auto [error, fetched] = handle.fetch_map(false);
        if (error != yvo_e_ok) return error;
        map = std::move(fetched);
    }
    std::int64_t remaining = max_count;
    std::vector<kernel::search_result> found;
    const yvo_error_t walked =
        walk_ring(map, [&](const chord::node_info & node, std::uint64_t index) -> yvo_error_t {
            // The first node is always asked; the others while aliases are wanted.
            if (index != 0 && remaining <= 0) return yvo_e_ok;
            const Message message{pattern, static_cast<std::uint64_t>(remaining),
                                  static_cast<std::uint8_t>(type)};
            if (const yvo_error_t code = ask_node(handle, message, node, index, found)) return code;
            remaining -= static_cast<std::int64_t>(found.size());
            out.add_unsorted(found);
            return yvo_e_ok;
        });
    if (walked != yvo_e_ok) return walked;
    if (out.empty()) return yvo_e_alias_not_found;
    out.update_pointers();
    return yvo_e_ok;
}

} // namespace

yvo_error_t blob_scan(node_client_base & handle, boost::asio::const_buffer pattern,
                      protocol::blob::pattern_type type, std::int64_t max_count, aliases_list & out)
{
    return scan_contents<protocol::blob::scan>(handle, pattern, type, max_count, out);
}

yvo_error_t string_scan(node_client_base & handle, boost::asio::const_buffer pattern,
                        protocol::blob::pattern_type type, std::int64_t max_count, aliases_list & out)
{
    return scan_contents<protocol::string::scan>(handle, pattern, type, max_count, out);
}

} // namespace yvo::client

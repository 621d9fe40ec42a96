#include "soak/clients/planted_entries.hpp"

#include "soak/clients/road_calls.hpp"

#include "crypto/key_pair.hpp"
#include "records/entries/id.hpp"
#include "records/entries/privilege.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstring>

namespace yvo::soak {

namespace {

constexpr const char * planted_blob = "planted";
constexpr std::int64_t planted_integer = 4242;

// A direct handle on one node, closed with it.
class node_link
{
  public:
    node_link(yvo_handle_t handle, test_node::cluster & nodes, std::size_t node)
        : direct_{
              yvo_direct_connect(handle, fmt::format("127.0.0.1:{}", nodes.endpoint(node).port()).c_str())}
    {
    }
    ~node_link() { yvo_direct_close(direct_); }
    node_link(const node_link &) = delete;
    node_link & operator=(const node_link &) = delete;

    yvo_direct_handle_t get() const noexcept { return direct_; }

  private:
    yvo_direct_handle_t direct_;
};

std::size_t name_owner(test_node::cluster & nodes, const std::string & name)
{
    std::size_t owner = 0;
    nodes.change_stores(
        [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(name)); });
    return owner;
}

// The nodes the entry is put on.
std::vector<std::size_t> nodes_of(test_node::cluster & nodes, const planted_entry & entry)
{
    if (entry.what != planted_entry::kind::blob_everywhere) return {name_owner(nodes, entry.name)};
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        all.push_back(n);
    return all;
}

// A marker's bytes (client/tables/ttl_move_marker.hpp): format 1, a mover
// of its own, moving for ten years.
std::string forged_marker_bytes()
{
    std::string bytes(25, '\0');
    bytes[0] = 1;
    std::memset(bytes.data() + 1, 0x5A, 16);
    const auto until =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (std::chrono::system_clock::now() + std::chrono::hours{24 * 3653}).time_since_epoch())
            .count();
    for (int b = 0; b < 8; ++b)
        bytes[static_cast<std::size_t>(17 + b)] =
            static_cast<char>((static_cast<std::uint64_t>(until) >> (8 * b)) & 0xFF);
    return bytes;
}

} // namespace

namespace {

yvo_handle_t open_user(test_node::cluster & nodes, const std::string & cluster_key, int call_timeout_ms,
                       const std::string & name, std::uint32_t uid, std::uint64_t privileges)
{
    crypto::key_pair keys;
    keys.generate();
    test_node::admin_store::user rights;
    rights.uid = uid;
    rights.privileges = privileges;
    nodes.add_user(name, keys.ascii_public_key(), rights);
    yvo_handle_t handle = nullptr;
    yvo_open(&handle, yvo_p_tcp);
    if (yvo_option_set_cluster_public_key(handle, cluster_key.c_str()) != yvo_e_ok ||
        yvo_option_set_user_credentials(handle, name.c_str(), keys.ascii_private_key().c_str()) != yvo_e_ok ||
        yvo_option_set_encryption(handle, yvo_crypt_aegis_256) != yvo_e_ok ||
        yvo_option_set_timeout(handle, call_timeout_ms) != yvo_e_ok ||
        yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) {
        yvo_close(handle);
        return nullptr;
    }
    return handle;
}

yvo_error_t put_entry(yvo_direct_handle_t link, const planted_entry & entry)
{
    if (entry.what == planted_entry::kind::integer)
        return yvo_direct_int_put(link, entry.name.c_str(), planted_integer, 0);
    if (entry.what == planted_entry::kind::forged_marker) {
        const auto bytes = forged_marker_bytes();
        return yvo_direct_blob_put(link, entry.name.c_str(), bytes.data(), bytes.size(), 0);
    }
    return yvo_direct_blob_put(link, entry.name.c_str(), planted_blob, std::strlen(planted_blob), 0);
}

} // namespace

planting_users open_planting_users(test_node::cluster & nodes, const std::string & cluster_key,
                                   int call_timeout_ms)
{
    planting_users users;
    users.without_rights = open_user(nodes, cluster_key, call_timeout_ms, "intruder", 77, 0);
    users.administering = open_user(nodes, cluster_key, call_timeout_ms, "administrator", 78,
                                    auth::bits(auth::privilege::SYSTEM));
    if (users.without_rights == nullptr || users.administering == nullptr) {
        yvo_close(users.without_rights);
        yvo_close(users.administering);
        return {};
    }
    return users;
}

std::vector<std::string> plant_entries(const planting_users & users, test_node::cluster & nodes,
                                       const round_plan & plan)
{
    std::vector<std::string> problems;
    for (const auto & entry : plan.planted)
        for (const auto node : nodes_of(nodes, entry)) {
            {
                const node_link link{users.without_rights, nodes, node};
                if (const auto code = put_entry(link.get(), entry); code != yvo_e_access_denied)
                    problems.push_back(
                        fmt::format("another user without a right put '{}' on node {}: 0x{:08X} \"{}\"",
                                    entry.name, node, code, last_message(users.without_rights, code)));
            }
            const node_link link{users.administering, nodes, node};
            if (const auto code = put_entry(link.get(), entry); code != yvo_e_ok)
                problems.push_back(fmt::format("another user could not put '{}' on node {}: 0x{:08X} \"{}\"",
                                               entry.name, node, code,
                                               last_message(users.administering, code)));
        }
    return problems;
}

std::vector<std::string> check_planted(yvo_handle_t reader, test_node::cluster & nodes,
                                       const round_plan & plan)
{
    std::vector<std::string> problems;
    for (const auto & entry : plan.planted) {
        if (entry.what == planted_entry::kind::forged_marker) continue;
        for (const auto node : nodes_of(nodes, entry)) {
            const node_link link{reader, nodes, node};
            if (entry.what == planted_entry::kind::integer) {
                std::int64_t value = 0;
                const auto code = yvo_direct_int_get(link.get(), entry.name.c_str(), &value);
                if (code != yvo_e_ok || value != planted_integer)
                    problems.push_back(
                        fmt::format("the integer another user put as '{}' on node {} reads 0x{:08X}, "
                                    "{}: the table's owner changed it",
                                    entry.name, node, code, value));
                continue;
            }
            const void * content = nullptr;
            std::size_t size = 0;
            const auto code = yvo_direct_blob_get(link.get(), entry.name.c_str(), &content, &size);
            const bool same = code == yvo_e_ok && size == std::strlen(planted_blob) &&
                              std::memcmp(content, planted_blob, size) == 0;
            if (content != nullptr) yvo_release(reader, content);
            if (!same)
                problems.push_back(
                    fmt::format("the blob another user put as '{}' on node {} reads 0x{:08X} ({} bytes): "
                                "the table's owner changed it",
                                entry.name, node, code, size));
        }
    }
    return problems;
}

} // namespace yvo::soak

#pragma once

#include "auth/key_exchange.hpp"
#include "auth/server_info.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace yvo::client {

// What the handle's connections prove themselves with: the user (name and
// key pair) and the cluster's key. The key-exchange pairs are not here: each
// connection's handshake makes its own.
// One version of it, never changed once published: a handshake reads the
// version it took while the setters publish newer ones.
struct security_material
{
    std::shared_ptr<const auth::key_exchange<auth::client_peer>> exchange;
    std::shared_ptr<const auth::server_info> server;

    bool has_cluster_key() const noexcept { return !server->public_key.empty(); }
    bool has_user() const noexcept
    {
        return !exchange->user_name.empty() && exchange->user_keys.secret_key.filled;
    }
};

using security_snapshot = std::shared_ptr<const security_material>;

// The handle's current security material. Readers take the whole current
// version; each setter replaces one part and publishes a new version, so a
// reader never sees a half-written key or name. Thread safe.
class security_store
{
  public:
    // No user, no cluster key.
    security_store();

    security_snapshot snapshot() const;

    void publish_server(std::shared_ptr<const auth::server_info> server);
    void publish_user(std::shared_ptr<const auth::key_exchange<auth::client_peer>> exchange);

    // Replies that the handle's secured sessions refused because they failed
    // authentication, counted since the handle was opened: a call that fails
    // as a login while this count moves met a forged, replayed or damaged
    // reply, not refused credentials. Counted by the connections, which see
    // the store as const: the count is no part of the material.
    void note_refused_reply() const noexcept { refused_replies_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t refused_replies() const noexcept
    {
        return refused_replies_.load(std::memory_order_relaxed);
    }

  private:
    mutable std::mutex lock_;
    security_snapshot current_;
    mutable std::atomic<std::uint64_t> refused_replies_{0};
};

} // namespace yvo::client

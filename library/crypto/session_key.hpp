#pragma once

#include <array>
#include <cstdint>

namespace yvo::crypto {

inline constexpr std::size_t session_key_bytes = 32;

// The keys of one connection's secure channel, filled by the handshake. Wiped
// when the connection closes and when the object goes away.
struct session_key
{
    using bytes = std::array<std::uint8_t, session_key_bytes>;

    // Deciphers the node's packets.
    bytes rx{};
    // Enciphers ours.
    bytes tx{};
    // The sending nonce, a little-endian counter stepped before every packet.
    bytes nonce{};
    // The nonce of the last packet received and accepted: a packet must carry
    // a greater one, so a recorded packet cannot be played back.
    bytes last_received_nonce{};
    bool received_any = false;
    bool valid = false;

    session_key() noexcept = default;
    session_key(const session_key &) = delete;
    session_key & operator=(const session_key &) = delete;
    ~session_key() { wipe(); }

    // Zeroes every key and nonce and marks the key not valid.
    void wipe() noexcept;
};

// The process-wide key that is never valid: a connection that sends with it
// sends plain.
const session_key & no_session_key() noexcept;

} // namespace yvo::crypto

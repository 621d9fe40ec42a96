#pragma once

// Callers never hold the address of a handle, nor of a reader or iterator
// that a handle hands out: they hold a token that this process-wide registry
// turns back into the live object. No token is handed out twice in a
// process, so a stale one (a closed handle, a released reader) can only
// miss: nothing is ever read through it, and an object that took over its
// address is never reached through it.
//
// A token is a pointer-sized number: the handle's serial in the high 32 bits
// and, in the low 32 bits, 0 for the handle itself or the object's number
// among the objects that handle handed out. Serials start at 2^16, so every
// token lies above the addresses of user space and never equals a pointer
// to anything.

#include <cstdint>
#include <memory>

namespace yvo::client {

class node_client_base;

class handle_registry
{
  public:
    // Registers a handle that stays owned by the caller (the registry never
    // reads through it); returns its token.
    // Throws when memory runs out (nothing is registered then).
    static const void * add(node_client_base * handle);

    // The live handle of a handle token; null for anything else.
    static node_client_base * find(const void * token) noexcept;

    // Forgets the handle of the token and returns it, once: null when the
    // token is not a live handle's (already closed, never opened, an object).
    static node_client_base * remove(const void * token) noexcept;

    // A new token for an object handed out by the live handle of
    // `handle_token`; null when that handle is not live.
    static const void * new_object_token(const void * handle_token) noexcept;

    // The live handle that handed out the object of `object_token`, whether
    // the object still exists or not; null when that handle was closed or the
    // token is no object token.
    static node_client_base * owner_of(const void * object_token) noexcept;

    // Whether `address` lies where tokens lie, live or not: above user
    // space, never memory of the caller's.
    static bool in_token_range(const void * address) noexcept;

    // Whether the objects tracker of any live handle holds something under
    // `key`. Reads no memory at `key`. Looks into every handle, under the
    // registry's shared lock (a handle closing waits for it): for checks of
    // an address handed back, not for a path that runs on every row.
    static bool tracked_by_any(const void * key) noexcept;

    // The number of live handles (tests).
    static std::size_t size() noexcept;
};

} // namespace yvo::client

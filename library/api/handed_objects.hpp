#pragma once

// Readers and iterators reach the caller as tokens of the handle that made
// them (see client/handle/handle_registry.hpp), and are found again in that
// handle's objects tracker: a released object, or one of a closed handle, is
// refused without any of its memory being read.

#include "client/handle/node_client_base.hpp"

#include <yvo/error.h>
#include <yvo/handle.h>

#include <string>
#include <string_view>

namespace yvo::api {

// Moves the object the handle tracks under `address` to a new token of the
// handle and returns the token, which the caller receives instead of the
// address. Throws when memory runs out (the object is destroyed then).
const void * hand_out_token(yvo_handle_t handle, client::node_client_base & client, const void * address);

// What a look-up of a handed-out object found.
struct handed_object
{
    // 0, or yvo_e_invalid_argument when no live object of that kind is there.
    yvo_error_t code = yvo_e_ok;
    void * object = nullptr;
    // The live handle that handed the token out, also when the object is
    // gone; null when that handle is closed or the token is none of ours.
    client::node_client_base * owner = nullptr;
    // Why the object was refused although its handle lives.
    std::string refusal{};
};

// The object tracked under `token` with `label` ("bulk reader", "local
// table", ...). Never reads through the token.
handed_object find_handed_out(const void * token, std::string_view label) noexcept;

// Records a refusal found by a look-up as the owner's last error, in the
// frame of `function`; returns `code`.
yvo_error_t report_refusal(std::string_view function, client::node_client_base & owner, yvo_error_t code,
                           const std::string & refusal) noexcept;

} // namespace yvo::api

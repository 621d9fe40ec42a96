#pragma once

// The shapes shared by the option functions: a getter checks and zeroes its
// output, then fills it; a setter hands its value to the handle.

#include "api/call_frame.hpp"
#include "api/validators.hpp"

#include <string_view>
#include <type_traits>

namespace yvo::api {

// `read` takes the handle and gives the value; the output keeps 0 on failure.
template <typename T, typename Read>
yvo_error_t get_option(yvo_handle_t handle, std::string_view function, T * output,
                       std::string_view output_name, Read && read) noexcept
{
    return with_handle(handle, function, [&](client::node_client_base & client) {
        const auto out = validate_out_param(output, output_name, 0);
        out.set(static_cast<T>(read(client)));
        return yvo_e_ok;
    });
}

// `apply` takes the handle and returns the setter's code, or nothing for a
// setter that cannot refuse.
template <typename Apply>
yvo_error_t set_option(yvo_handle_t handle, std::string_view function, Apply && apply) noexcept
{
    return with_handle(handle, function, [&](client::node_client_base & client) -> yvo_error_t {
        if constexpr (std::is_void_v<decltype(apply(client))>) {
            apply(client);
            return yvo_e_ok;
        } else {
            return apply(client);
        }
    });
}

} // namespace yvo::api

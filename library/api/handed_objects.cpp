#include "api/handed_objects.hpp"

#include "api/call_frame.hpp"
#include "client/handle/handle_registry.hpp"
#include "errors/api_exception.hpp"

#include <fmt/format.h>

namespace yvo::api {

const void * hand_out_token(yvo_handle_t handle, client::node_client_base & client, const void * address)
{
    const void * token = client::handle_registry::new_object_token(handle);
    if (token == nullptr) {
        client.objects().release(address);
        throw api_exception(yvo_e_internal_local, log::level::error, "Got {} that is not registered",
                            "handle");
    }
    if (!client.objects().rekey(address, token))
        throw api_exception(yvo_e_internal_local, log::level::error, "Got {} that the handle does not track",
                            "object");
    return token;
}

namespace {

// The refusal's text; without memory for it the code alone is reported.
template <typename... Args>
void explain_refusal(handed_object & found, fmt::format_string<Args...> text, Args &&... args) noexcept
{
    try {
        found.refusal = fmt::format(text, std::forward<Args>(args)...);
    } catch (...) {
        found.refusal.clear();
    }
}

} // namespace

handed_object find_handed_out(const void * token, std::string_view label) noexcept
{
    handed_object found;
    if (token == nullptr) {
        found.code = yvo_e_invalid_argument;
        return found;
    }
    auto * owner = client::handle_registry::owner_of(token);
    if (!client::node_client_base::valid(owner)) {
        found.code = yvo_e_invalid_argument;
        return found;
    }
    found.owner = owner;
    const auto stored = owner->objects().find(token);
    if (stored.object == nullptr) {
        found.code = yvo_e_invalid_argument;
        explain_refusal(found, "Got released {}", label);
        return found;
    }
    if (stored.label == nullptr || std::string_view{stored.label} != label) {
        found.code = yvo_e_invalid_argument;
        explain_refusal(found, "Got {} where a {} is expected",
                        std::string_view{stored.label ? stored.label : "object"}, label);
        return found;
    }
    found.object = stored.object;
    return found;
}

yvo_error_t report_refusal(std::string_view function, client::node_client_base & owner, yvo_error_t code,
                           const std::string & refusal) noexcept
{
    return api_wrapper(function, owner,
                       [&]() -> yvo_error_t { throw api_exception(code, log::level::error, "{}", refusal); });
}

} // namespace yvo::api

#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"

#include <yvo/handle.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

using yvo::client::node_client_base;

// The message handed out by yvo_get_last_error: a yvo_string_t first, so
// that its address is the record's, then the bytes it owns.
struct managed_str_t
{
    yvo_string_t str;
    char * storage;

    explicit managed_str_t(const std::string & text)
        : str{nullptr, text.size()}, storage{new char[text.size() + 1]}
    {
        std::memcpy(storage, text.c_str(), text.size() + 1);
        str.data = storage;
    }
    managed_str_t(const managed_str_t &) = delete;
    managed_str_t & operator=(const managed_str_t &) = delete;
    ~managed_str_t() { delete[] storage; }
};

std::pair<yvo_error_t, std::string> read_last_error(const node_client_base & client)
{
    try {
        return client.last_error();
    } catch (...) {
        return {yvo_e_system_local, "Internal get_last_error exception"};
    }
}

const yvo_string_t * hand_out_message(node_client_base & client, const std::string & text)
{
    auto record = std::make_unique<managed_str_t>(text);
    const yvo_string_t * address = &record->str;
    client.objects().track(address, yvo::any_unique_ptr{std::move(record)}, "message");
    return address;
}

} // namespace

extern "C" {

yvo_error_t yvo_get_last_error(yvo_handle_t handle, yvo_error_t * error, const yvo_string_t ** message)
{
    if (error == nullptr && message == nullptr) return yvo_e_ok;
    auto * client = yvo::api::live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    if (message != nullptr) *message = nullptr;
    try {
        // Code and message are copied together, so they always belong to one call.
        const auto [code, text] = read_last_error(*client);
        if (error != nullptr) *error = code;
        if (message != nullptr) *message = hand_out_message(*client, text);
        return yvo_e_ok;
    } catch (...) {
        // No memory left for a copy of the message: the output stays NULL.
        return yvo_e_no_memory_local;
    }
}

} // extern "C"

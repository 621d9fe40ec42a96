#include "soak/clients/road_calls.hpp"

#include <algorithm>

namespace yvo::soak {

std::string last_message(yvo_handle_t handle, yvo_error_t code)
{
    if (code == yvo_e_ok) return {};
    yvo_error_t last = yvo_e_ok;
    const yvo_string_t * message = nullptr;
    std::string out;
    if (yvo_get_last_error(handle, &last, &message) == yvo_e_ok && message != nullptr) {
        out.assign(message->data, message->length);
        yvo_release(handle, message);
    }
    return out;
}

yvo_error_t run_text(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    yvo_release(handle, result);
    return code;
}

std::int64_t table_ttl_s(yvo_handle_t handle, const std::string & table)
{
    yvo_ts_metadata_t * metadata = nullptr;
    if (yvo_ts_get_metadata(handle, table.c_str(), &metadata) != yvo_e_ok || metadata == nullptr) return -1;
    const auto ttl = static_cast<std::int64_t>(metadata->ttl / 1000);
    yvo_release(handle, metadata);
    return ttl;
}

std::vector<std::string> names_with_prefix(yvo_handle_t handle, const std::string & prefix)
{
    const char ** aliases = nullptr;
    std::size_t count = 0;
    std::vector<std::string> names;
    if (yvo_prefix_get(handle, prefix.c_str(), 1'000'000, &aliases, &count) != yvo_e_ok) return names;
    for (std::size_t k = 0; k < count; ++k)
        names.emplace_back(aliases[k]);
    yvo_release(handle, aliases);
    std::ranges::sort(names);
    return names;
}

} // namespace yvo::soak

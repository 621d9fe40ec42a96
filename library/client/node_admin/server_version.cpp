#include "client/node_admin/server_version.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/node_admin/node_calls.hpp"
#include "errors/result_code.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <mutex>
#include <shared_mutex>

namespace yvo::client {

std::optional<std::string> server_version_of_status(std::string_view document)
{
    boost::system::error_code ec;
    const boost::json::value parsed = boost::json::parse(document, ec);
    if (ec || !parsed.is_object()) return std::nullopt;
    const auto & object = parsed.get_object();
    const auto * version = object.if_contains("engine_version");
    const auto * build_date = object.if_contains("engine_build_date");
    if (version == nullptr || build_date == nullptr || !version->is_string() || !build_date->is_string())
        return std::nullopt;
    std::string text{version->get_string()};
    text += ' ';
    text += std::string_view{build_date->get_string()};
    return text;
}

std::optional<std::string> read_server_version(node_client_base & handle)
{
    chord::endpoint first;
    {
        const std::shared_lock lock{handle.ring().mutex};
        if (handle.ring().map.arcs.empty()) return std::nullopt;
        first = handle.ring().map.arcs.front().center.endpoint;
    }
    const char * text = nullptr;
    std::size_t length = 0;
    const yvo_error_t asked = node_status(handle, first, &text, &length);
    std::optional<std::string> version;
    if (!is_failure(asked) && text != nullptr && length != 0)
        version = server_version_of_status(std::string_view{text, length});
    if (text != nullptr && handle.valid()) handle.objects().release(text);
    return version;
}

} // namespace yvo::client

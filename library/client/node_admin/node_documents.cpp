#include "client/node_admin/node_documents.hpp"

#include "errors/map_error.hpp"

namespace yvo::client {

yvo_error_t config_document_from_node_text(std::string_view text, std::string & json)
{
    // The reader wants a zero-terminated text; the node's may not be.
    const std::string terminated{text};
    config::directory model;
    if (const auto [error, message] = read_node_config(terminated.c_str(), model); error)
        return map_error(error, yvo_e_origin_system_local);
    json = node_config_document(model);
    return yvo_e_ok;
}

} // namespace yvo::client

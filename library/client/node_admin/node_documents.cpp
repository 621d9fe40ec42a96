#include "client/node_admin/node_documents.hpp"

#include "crypto/secure_buffer.hpp"
#include "errors/map_error.hpp"

#include <sodium.h>

#include <cstring>

namespace yvo::client {

yvo_error_t config_document_from_node_text(std::string_view text, std::string & json)
{
    // The reader wants a zero-terminated text; the node's may not be. The
    // copy may hold a storage secret key: it is wiped when it goes, as the
    // model wipes its own credentials and the reader its parsed values.
    crypto::secure_buffer terminated{text.size() + 1};
    if (!text.empty()) std::memcpy(terminated.data(), text.data(), text.size());
    terminated.data()[text.size()] = 0;
    config::directory model;
    auto [error, message] = read_node_config(reinterpret_cast<const char *>(terminated.data()), model);
    // A failure's message quotes the line it failed on, which may be the
    // secret's own.
    if (!message.empty()) sodium_memzero(message.data(), message.size());
    if (error) return map_error(error, yvo_e_origin_system_local);
    json = node_config_document(model);
    return yvo_e_ok;
}

} // namespace yvo::client

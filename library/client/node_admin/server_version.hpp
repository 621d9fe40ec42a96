#pragma once

// The text of the `$server_version` pseudo-column: what the status document
// of the first node of the handle's ring says of the node's engine.

#include <optional>
#include <string>
#include <string_view>

namespace yvo::client {

class node_client_base;

// "{engine_version} {engine_build_date}" of a status document; nothing when
// the text is not a JSON object holding both members as strings.
std::optional<std::string> server_version_of_status(std::string_view document);

// The status of the first node of the ring the handle knows (read under the
// ring's shared lock, without walking it), as server_version_of_status reads
// it. Nothing, and no error, when the ring is empty or the status call fails.
std::optional<std::string> read_server_version(node_client_base & handle);

} // namespace yvo::client

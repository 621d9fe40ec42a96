#pragma once

// The documents of the node calls: the configuration model read from and
// written to JSON text, and the status snapshot turned into its JSON document.

#include "client/node_admin/config_directory.hpp"
#include "client/node_admin/status_snapshot.hpp"
#include "util/slice.hpp"

#include <boost/system/error_code.hpp>
#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

// Reads a node's configuration text over the defaults of `model`
// (config::from_json): (success, "") or (the first failure, its message).
// Reading into a fresh directory and discarding it on failure gives
// all-or-nothing behaviour.
inline std::pair<boost::system::error_code, std::string> read_node_config(const char * text,
                                                                          config::directory & model)
{
    return config::from_json(text, model);
}

// The compact configuration document of a whole model (config::to_json_text).
inline std::string node_config_document(const config::directory & model)
{
    return config::to_json_text(model);
}

// Decodes a status snapshot from the content bytes of a status reply. Bytes
// after the last member are ignored. Failures: serialization error 1 for an
// endpoint or instant tag other than 0x04 and 0x80, error 2 for input that
// ends early, an over-long number or string, or a set count above ten times
// the bytes left; chord `unexpected_reply` for an instant outside the years
// 0000 to 9999. `snapshot` is not to be used after a failure.
boost::system::error_code decode_status_snapshot(yvo::slice content,
                                                 statistics::statistics_snapshot & snapshot);

// The wire form of a snapshot, as a node sends it.
std::vector<std::uint8_t> encode_status_snapshot(const statistics::statistics_snapshot & snapshot);

// The compact JSON status document of a snapshot, keys in the record's order.
std::string status_document(const statistics::statistics_snapshot & snapshot);

// decode_status_snapshot, then status_document: the text on success, else
// the decoding failure and an empty text.
std::pair<boost::system::error_code, std::string> status_document_from_content(yvo::slice content);

// A node's configuration text read over the model's defaults, so that a
// section the node left out still appears, then written compactly, as the
// node call hands it out (failures of the reader carry the local origin).
yvo_error_t config_document_from_node_text(std::string_view text, std::string & json);

} // namespace yvo::client

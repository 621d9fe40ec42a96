#pragma once

#include "client/node_admin/config/chord.hpp"
#include "client/node_admin/config/depot.hpp"
#include "client/node_admin/config/from_json.hpp"
#include "client/node_admin/config/global_sections.hpp"
#include "client/node_admin/config/limiter.hpp"
#include "client/node_admin/config/network.hpp"
#include "client/node_admin/endpoint_json.hpp"
#include "client/node_admin/json_text_forms.hpp"
#include "log/logger_config.hpp"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>

// The configuration model of a database node, as a node sends it in answer to
// a configuration request. The client gives every setting a default, reads a
// node's document over the defaults and writes the whole model back; it acts
// on none of the settings.
namespace yvo::config {

struct user
{
    bool daemon = false;
};

BOOST_DESCRIBE_STRUCT(user, (), (daemon))

struct debug
{
    std::uint16_t log_small_append_percentage = 0;
};

BOOST_DESCRIBE_STRUCT(debug, (), (log_small_append_percentage))

struct local
{
    config::depot depot;
    config::user user;
    config::limiter limiter;
    config::logger logger;
    config::network network;
    config::chord chord;
    config::debug debug;
};

BOOST_DESCRIBE_STRUCT(local, (), (depot, user, limiter, logger, network, chord, debug))

// Every default of the model; three storage defaults follow the machine's
// usable processor count.
struct directory
{
    config::local local;
    config::global global;
};

BOOST_DESCRIBE_STRUCT(directory, (), (local, global))

// The compact JSON text of the whole model, every member present in the
// model's order, defaults included. The credentials of the cloud section are
// written as held; the intermediate JSON tree is wiped.
std::string to_json_text(const directory & model);

} // namespace yvo::config

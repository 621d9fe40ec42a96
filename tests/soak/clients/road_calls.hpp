#pragma once

// The small calls the clients road makes of its own, beside the clients'
// steps: a statement's code, the handle's last error, a table's time to
// live and the names under a prefix.

#include <yvo/yvo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

// The handle's last error after a call that answered `code`; empty after 0.
std::string last_message(yvo_handle_t handle, yvo_error_t code);
// yvo_query of `text`, its result released.
yvo_error_t run_text(yvo_handle_t handle, const std::string & text);
// The time to live of `table` in seconds, read from the cluster; -1 when it
// cannot be read.
std::int64_t table_ttl_s(yvo_handle_t handle, const std::string & table);
// Every name under `prefix`, sorted; none when nothing is there or the
// listing fails.
std::vector<std::string> names_with_prefix(yvo_handle_t handle, const std::string & prefix);

} // namespace yvo::soak

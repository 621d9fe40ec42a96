#pragma once

// Reading the cluster back once a round's faults ended, on a handle of its
// own (no cached definitions, no faults in force), and comparing what it
// holds with the model: every table's rows and added columns, the users
// every node registered and their key files, and the files in the soak's
// folder.

#include "soak/operation_context.hpp"

#include <string>
#include <vector>

namespace yvo::soak {

// The differences found; none settles the model to what was read.
std::vector<std::string> compare_with_model(soak_context & context, int read_timeout_ms);

// After a purge, on a handle of its own: every table and entry gone
// (`all_gone`), the nodes keeping none; or, after a purge that failed, each
// gone or as the model holds it (a table may keep some of its rows, those
// of the nodes that did not purge). The differences found.
std::vector<std::string> compare_purged(soak_context & context, int read_timeout_ms, bool all_gone);

// Files of the soak's folder that no operation leaves there: a COPY's or a
// key file's temporary file, an IMPORT's file not removed.
std::vector<std::string> leftover_files(const std::filesystem::path & folder);

} // namespace yvo::soak

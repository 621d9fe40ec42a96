#pragma once

// COPY held between two of its reads while another client changes the
// table: the probe's `held <dir>` (held_copies.cpp), which statement_check.mjs
// reads back.

#include <string>

namespace yvo::duckdb_probe {

// Runs every held COPY into `dir` and prints, as JSON, each one's statement,
// answer, the file it should have left and whether the file before stayed.
int held_copies(const std::string & dir);

} // namespace yvo::duckdb_probe

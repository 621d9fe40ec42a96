#pragma once

// Expected and actual texts are the same when, line by line, they hold the
// same cells: a table may be aligned as its writer likes (blanks around '|'
// and at the ends of a line do not count, a rule line is any run of '-' and
// '+' with as many '+' as columns less one), but every cell's text must be
// the same, byte for byte. Blank lines at the end of the expected text do
// not count.

#include <string>
#include <vector>

namespace yvo::docs {

bool same_text(const std::vector<std::string> & expected, const std::vector<std::string> & got);

} // namespace yvo::docs

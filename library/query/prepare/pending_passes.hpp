#pragma once

// The preparation passes that are not built yet. A pipeline that holds one
// of them answers yvo_e_not_implemented before it runs anything; building a
// pass is removing its line here and including its own header in
// prepare_prerequest.cpp.

#include "query/prepare/pipeline.hpp"

namespace yvo::query {

// None at the moment.

} // namespace yvo::query

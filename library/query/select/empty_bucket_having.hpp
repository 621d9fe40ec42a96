#pragma once

// Whether a HAVING may go to the nodes of a grouping whose empty buckets the
// client lays out. A node drops the buckets of its rows that fail the HAVING;
// the client then cannot tell such a bucket from an empty one, and lays it
// out as empty where an empty bucket passes (`count(x) <= 0`), dropping the
// bucket's own rows from the answer.

#include "language/conditions/conditional_expression.hpp"

namespace yvo::query {

// Whether `having` is known to keep no empty bucket: a comparison of a
// minimum, maximum, first, last or mean (NULL over no row), or of the time of
// one, with a value; an AND with such an operand; an OR of two. Anything else
// may keep one.
bool having_drops_empty_buckets(const conditional_expression & having);

} // namespace yvo::query

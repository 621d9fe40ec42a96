#include "language/parse/clone.hpp"

#include "language/parse/tree_clone.hpp"

namespace yvo::query {

expression clone(const expression & e)
{
    return clone_tree(e);
}

} // namespace yvo::query

#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

namespace yvo::test_node {

// Batch pushes of rows into tables. The pushed rows belong in a store of
// table rows beside the schemas (stores/).
// No answers yet: each one is added here with table.add(message::number, answer).
void add_push_answers(answer_table &) {}

} // namespace yvo::test_node

#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

namespace yvo::test_node {

// Tags of entries: their own store in stores/, one member of stores.
// No answers yet: each one is added here with table.add(message::number, answer).
void add_tag_answers(answer_table &) {}

} // namespace yvo::test_node

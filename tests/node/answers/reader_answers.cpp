#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

namespace yvo::test_node {

// The bulk and random readers of tables: they read the rows the table
// stores keep.
// No answers yet: each one is added here with table.add(message::number, answer).
void add_reader_answers(answer_table &) {}

} // namespace yvo::test_node

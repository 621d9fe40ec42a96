#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

namespace yvo::test_node {

// Cluster, node and user administration: users and the configuration
// model get their stores in stores/.
// No answers yet: each one is added here with table.add(message::number, answer).
void add_admin_answers(answer_table &) {}

} // namespace yvo::test_node

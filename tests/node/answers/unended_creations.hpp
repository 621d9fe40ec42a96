#pragma once

// A table (or an aggregated table's bucket) made within a transaction that
// has neither ended nor precommitted is that transaction's: a request sent
// within another transaction is answered as if the table did not exist, as
// a cluster shows a transaction nothing another has not committed. So a
// reader beside CREATE TABLE ... WITH TAGS finds the table only once its
// links stand, and never a table without the tags it is being made with.
// Requests sent outside every transaction read the latest state (the
// hand-downs of the making statement's own tags travel so). The making of a
// table of the same name is its answer's to refuse.

#include "node/answers/answer_table.hpp"

namespace yvo::test_node {

// Before the request is answered: whether it names such a table.
bool names_a_table_hidden_from_it(const chord::chord_carrier_request & request, answer_context & context);

// Once it was answered: whether it only read a table that was made so
// while it was answered (after the check above), and must be answered as
// if the table did not exist.
bool read_a_table_made_meanwhile(const chord::chord_carrier_request & request, answer_context & context);

} // namespace yvo::test_node

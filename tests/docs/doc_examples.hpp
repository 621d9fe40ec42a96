#pragma once

// The examples of a Markdown document: its ```sql blocks, each followed by the
// ```result block that says what the statements give. A block opened as
// ```sql setup prepares tables for the examples and has no result block: its
// statements must all succeed. A block opened as ```sql find holds FIND
// expressions, run through yvo_query_find: each gives the names it finds,
// one a line in byte order (or its error, as a statement's). A block opened
// as ```sql query_max_length=N
// runs its statements with the handle's query maximum length set to N
// characters (yvo_option_set_query_max_length), and the length before it
// afterwards. A block opened as ```sql timezone=ZONE runs its statements on
// a handle whose time zone is ZONE (yvo_option_set_timezone), and UTC again
// afterwards. Other fenced blocks (```text, ```c, ...) are not run.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace yvo::docs {

struct doc_statement
{
    // Line of the document where the statement begins (1 for the first line).
    std::size_t line = 0;
    std::string text;
};

struct doc_example
{
    // Line of the opening fence of the ```sql block.
    std::size_t line = 0;
    bool setup = false;
    // FIND expressions, for yvo_query_find.
    bool find = false;
    // The query maximum length to run the statements with; 0 for the
    // handle's own.
    std::size_t query_max_length = 0;
    // The handle's time zone to run the statements with; empty for UTC.
    std::string timezone;
    // A statement ends with a line whose last visible character is ';', or
    // with the block.
    std::vector<doc_statement> statements;
    // Line of the first line of the expected text; 0 for a setup block.
    std::size_t result_line = 0;
    std::vector<std::string> expected;
};

struct doc_examples
{
    std::vector<doc_example> examples;
    // What is wrong with the document's shape, one text per fault, each
    // beginning with its line number.
    std::vector<std::string> faults;
};

doc_examples read_examples(std::istream & document);

} // namespace yvo::docs

#include "doc_examples.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace YVO_FILE_ID {

using yvo::docs::read_examples;

yvo::docs::doc_examples read(const std::string & text)
{
    std::istringstream in{text};
    return read_examples(in);
}

TEST(docs_examples, statements_and_results_are_read_with_their_lines)
{
    const auto document = read("# Title\n"
                               "```sql setup\n"
                               "CREATE TABLE t (a INT64);\n"
                               "INSERT INTO t (a)\n"
                               "  VALUES (1);\n"
                               "```\n"
                               "Text.\n"
                               "```sql\n"
                               "SELECT a FROM t\n"
                               "```\n"
                               "```result\n"
                               "a\n"
                               "```\n"
                               "```text\n"
                               "SELECT not run\n"
                               "```\n");
    EXPECT_TRUE(document.faults.empty());
    ASSERT_EQ(document.examples.size(), 2u);
    const auto & setup = document.examples[0];
    EXPECT_TRUE(setup.setup);
    ASSERT_EQ(setup.statements.size(), 2u);
    EXPECT_EQ(setup.statements[0].line, 3u);
    EXPECT_EQ(setup.statements[1].line, 4u);
    EXPECT_EQ(setup.statements[1].text, "INSERT INTO t (a)\n  VALUES (1);");
    const auto & example = document.examples[1];
    EXPECT_FALSE(example.setup);
    EXPECT_EQ(example.line, 8u);
    ASSERT_EQ(example.statements.size(), 1u);
    EXPECT_EQ(example.statements[0].text, "SELECT a FROM t");
    EXPECT_EQ(example.result_line, 12u);
    EXPECT_EQ(example.expected, std::vector<std::string>{"a"});
}

TEST(docs_examples, a_document_of_the_wrong_shape_is_reported_by_line)
{
    const struct
    {
        const char * text;
        const char * fault;
    } cases[] = {
        {"```sql\nSELECT 1\n```\nno result\n", "1: an example without a result block"},
        {"```result\nok\n```\n", "1: a result block that follows no example"},
        {"```sql setup\nCREATE TABLE t (a INT64)\n```\n```result\nok\n```\n",
         "4: a result block that follows no example"},
        {"```sql\n```\n```result\nok\n```\n", "1: an example without a statement"},
        {"```sql seed\nSELECT 1\n```\n```result\nok\n```\n", "1: unknown words after ```sql"},
        {"```sql query_max_length=0\nSELECT 1\n```\n```result\nok\n```\n", "1: unknown words after ```sql"},
        {"```sql query_max_length=x\nSELECT 1\n```\n```result\nok\n```\n", "1: unknown words after ```sql"},
        {"```sql setup query_max_length=9\nSELECT 1\n```\n", "1: unknown words after ```sql"},
        {"```sql timezone=\nSELECT 1\n```\n```result\nok\n```\n", "1: unknown words after ```sql"},
        {"```sql timezone=Europe/Paris;\nSELECT 1\n```\n```result\nok\n```\n",
         "1: unknown words after ```sql"},
        {"text\n```sql\nSELECT 1\n", "2: the block opened here is never closed"},
    };
    for (const auto & item : cases) {
        const auto document = read(item.text);
        ASSERT_FALSE(document.faults.empty()) << item.text;
        EXPECT_EQ(document.faults.front(), item.fault) << item.text;
    }
}

TEST(docs_examples, an_example_may_run_with_a_query_maximum_length_of_its_own)
{
    const auto document = read("```sql query_max_length=60\nSELECT 1\n```\n```result\nok\n```\n"
                               "```sql\nSELECT 2\n```\n```result\nok\n```\n");
    EXPECT_TRUE(document.faults.empty());
    ASSERT_EQ(document.examples.size(), 2u);
    EXPECT_EQ(document.examples[0].query_max_length, 60u);
    EXPECT_FALSE(document.examples[0].setup);
    EXPECT_EQ(document.examples[1].query_max_length, 0u);
}

TEST(docs_examples, an_example_may_run_in_a_time_zone_of_its_own)
{
    const auto document = read("```sql timezone=America/New_York\nSELECT 1\n```\n```result\nok\n```\n"
                               "```sql\nSELECT 2\n```\n```result\nok\n```\n");
    EXPECT_TRUE(document.faults.empty());
    ASSERT_EQ(document.examples.size(), 2u);
    EXPECT_EQ(document.examples[0].timezone, "America/New_York");
    EXPECT_EQ(document.examples[0].query_max_length, 0u);
    EXPECT_TRUE(document.examples[1].timezone.empty());
}

TEST(docs_examples, a_find_block_holds_find_expressions)
{
    const auto document =
        read("```sql find\nfind(tag='a');\nfind(prefix='w')\n```\n```result\nweather\n```\n");
    EXPECT_TRUE(document.faults.empty());
    ASSERT_EQ(document.examples.size(), 1u);
    EXPECT_TRUE(document.examples[0].find);
    EXPECT_FALSE(document.examples[0].setup);
    ASSERT_EQ(document.examples[0].statements.size(), 2u);
    EXPECT_EQ(document.examples[0].statements[1].text, "find(prefix='w')");
}

} // namespace YVO_FILE_ID

#include "language/grammar/find.hpp"
#include "language/parse/error_report.hpp"
#include "language/parse/parse_find.hpp"

#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

using request = find_request;
using kernel::entry_type;

request::tag text_tag(std::initializer_list<std::string> parts)
{
    request::tag tag;
    for (const auto & part : parts)
        tag.parts.emplace_back(part);
    return tag;
}

struct accepted_case
{
    std::string_view text;
    request expected;
};

TEST(find_grammar, accepts_criteria_and_options)
{
    request table_parts;
    table_parts.criteria.emplace_back(
        request::tag{{std::string{"a"}, identifier{std::string{"$table"}}, std::string{"b"}}});
    request only_table;
    only_table.criteria.emplace_back(request::tag{{identifier{std::string{"$table"}}}});

    const accepted_case cases[] = {
        {"FIND(TAG='a')", {{text_tag({"a"})}, false}},
        {" find ( tag = 'a' ) ", {{text_tag({"a"})}, false}},
        {"FIND(TAG='a' AND NOT TAG='b', RECURSIVE=TRUE)",
         {{text_tag({"a"}), request::negation<request::tag>{text_tag({"b"})}}, true}},
        {"FIND(TAG='a',RECURSIVE=false)", {{text_tag({"a"})}, false}},
        {"FIND(TAG='a'||$table||'b')", table_parts},
        {"FIND(TAG=$table)", only_table},
        {"FIND(TAG=$TABLE)", only_table},
        {"FIND(TYPE=ts AND PREFIX='m')",
         {{request::entry_type{entry_type::ts}, request::prefix{"m"}}, false}},
        {"FIND(TYPE=INT)", {{request::entry_type{entry_type::integer}}, false}},
        {"FIND(TYPE=INT64)", {{request::entry_type{entry_type::integer}}, false}},
        {"FIND(TYPE=INTEGER)", {{request::entry_type{entry_type::integer}}, false}},
        {"FIND(TYPE=TAG)", {{request::entry_type{entry_type::tag}}, false}},
        {"FIND(PREFIX='a' AND PREFIX='b')", {{request::prefix{"a"}, request::prefix{"b"}}, false}},
        {"FIND(PREFIX='')", {{request::prefix{""}}, false}},
        {"FIND(SUFFIX='x\\'y')", {{request::suffix{"x'y"}}, false}},
        {"FIND(TAG='')", {{text_tag({""})}, false}},
        {"FIND(NOTTAG='a'ANDTAG='b')",
         {{request::negation<request::tag>{text_tag({"a"})}, text_tag({"b"})}, false}},
    };
    for (const auto & c : cases) {
        const auto [matched, parsed, expected] = parse_find(c.text);
        EXPECT_TRUE(matched) << c.text << ": " << expected;
        EXPECT_EQ(parsed, c.expected) << c.text;
    }
}

TEST(find_grammar, refuses_with_the_last_recorded_text)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"SELECT", ""},
        {"FIND()", "TYPE, PREFIX, TAG or NOT TAG"},
        {"FIND(TAG=x)", "quoted_tag_name"},
        {"FIND(TAG='a'||x)", "AND or ')'"},
        {"FIND(NOT PREFIX='a')", "TAG"},
        {"FIND(TAGS='a')", "'='"},
        {"FIND(TYPE=FOO)", "entry_type (one of BLOB, DOUBLE, INTEGER, INT, INT64, TAG, STRING, TIMESTAMP, "
                           "HSET, STREAM, DEQUE or TS)"},
        {"FIND(TAG='a',)", "RECURSIVE"},
        {"FIND(TAG='a',RECURSIVE=yes)", "TRUE or FALSE"},
        {"FIND(TAG='a' RECURSIVE=TRUE)", "AND or ')'"},
        {"FINDER(TAG='a')", "(find_expression AND ...)"},
        {"FIND(TAG='a');", "AND or ')'"},
        {"FIND(TAG='a',RECURSIVE=TRUE);", "TRUE or FALSE"},
        {"FIND(TAG='a' AND )", "TYPE, PREFIX, TAG or NOT TAG"},
        {"FIND(PREFIX='a", "quoted_prefix_name"},
        {"FIND(SUFFIX=", "quoted_suffix_name"},
    };
    for (const auto & [text, message] : cases) {
        const auto [matched, parsed, expected] = parse_find(text);
        EXPECT_FALSE(matched) << text;
        EXPECT_TRUE(parsed.criteria.empty()) << text;
        EXPECT_EQ(expected, message) << text;
    }
}

TEST(find_grammar, reports_failures_inside_a_host_statement)
{
    // A host grammar lets the failure through and reports it with the text
    // this grammar recorded in the shared sink.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"FIND(TAG=x)", "At line 1: expected quoted_tag_name.\nFIND(TAG=x)\n         ^"},
        {"FIND(TAG='a'\n AND TYPE=FOO)", "At line 2: expected entry_type (one of BLOB, DOUBLE, INTEGER, INT, "
                                         "INT64, TAG, STRING, TIMESTAMP, HSET, "
                                         "STREAM, DEQUE or TS).\n AND TYPE=FOO)\n          ^"},
    };
    for (const auto & [text, report] : cases) {
        std::string_view sink;
        grammar::parse_context context{text, &sink};
        find_request request;
        try {
            grammar::parse_find_statement(context, request);
            ADD_FAILURE() << text;
        } catch (const grammar::expectation_failure & failure) {
            std::string message;
            handle_error(message, sink, context.first, context.last, failure.where(), failure.what_text());
            EXPECT_EQ(message, report) << text;
        }
    }
}

TEST(find_request, prints_back_as_find_text)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"FIND(TYPE=INT64)", "FIND(TYPE=INTEGER)"},
        {"find(tag='a'||$table AND not tag='b' and prefix='p' and suffix='s', recursive=true)",
         "FIND(TAG='a||$table' AND NOT TAG='b' AND PREFIX='p' AND SUFFIX='s',RECURSIVE=TRUE)"},
        {"FIND(TAG='a',RECURSIVE=FALSE)", "FIND(TAG='a')"},
    };
    for (const auto & [text, printed] : cases) {
        const auto [matched, parsed, expected] = parse_find(text);
        ASSERT_TRUE(matched) << text;
        EXPECT_EQ(to_string(parsed), printed);
    }
    EXPECT_EQ(std::get<1>(parse_find("FIND(TAG='a',RECURSIVE=FALSE)")),
              std::get<1>(parse_find("FIND(TAG='a')")));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query

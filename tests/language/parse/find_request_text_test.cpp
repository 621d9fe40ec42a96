// The text form of FIND requests built by hand, for the forms the grammar
// never produces (no criteria, empty tags) and texts printed as stored.

#include "language/parse/find_request.hpp"
#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

find_request::tag tag_of(std::vector<std::variant<std::string, identifier>> parts)
{
    return find_request::tag{std::move(parts)};
}

TEST(find_request_text, every_criterion_in_written_order)
{
    const auto with = [](std::vector<find_request::element> criteria, bool recursive = false) {
        find_request request;
        request.criteria = std::move(criteria);
        request.recursive = recursive;
        return to_string(request);
    };
    using kernel::entry_type;
    const struct
    {
        std::string printed;
        std::string expected;
    } cases[] = {
        {with({}), "FIND()"},
        {with({}, true), "FIND(,RECURSIVE=TRUE)"},
        {with({tag_of({std::string{"a"}}), find_request::entry_type{entry_type::ts},
               find_request::prefix{"p"}}),
         "FIND(TAG='a' AND TYPE=TS AND PREFIX='p')"},
        {with({tag_of({std::string{"a"}, std::string{"b"}})}), "FIND(TAG='a||b')"},
        {with({tag_of({})}), "FIND(TAG='')"},
        {with({find_request::negation<find_request::tag>{tag_of({std::string{"x"}})}}), "FIND(NOT TAG='x')"},
        {with({find_request::suffix{"s"}}, true), "FIND(SUFFIX='s',RECURSIVE=TRUE)"},
        {with({tag_of({std::string{"x_"}, reserved::identifier::table})}), "FIND(TAG='x_||$table')"},
        // The first name of a type: 1 is INTEGER, never INT or INT64.
        {with({find_request::entry_type{entry_type::integer}, find_request::entry_type{entry_type::hset},
               find_request::entry_type{entry_type::stream}, find_request::entry_type{entry_type::deque},
               find_request::entry_type{entry_type::tag}}),
         "FIND(TYPE=INTEGER AND TYPE=HSET AND TYPE=STREAM AND TYPE=DEQUE AND TYPE=TAG)"},
        // Nothing is escaped.
        {with({tag_of({std::string{"it's"}}), find_request::prefix{"a'b"}}),
         "FIND(TAG='it's' AND PREFIX='a'b')"},
    };
    for (const auto & c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

} // namespace YVO_FILE_ID

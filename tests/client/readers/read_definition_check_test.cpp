// The fates of columns a read or a reader bound by name, under the
// definition a change left: one case a change the nodes can make, the
// columns before and after it written as "name:index:type[:symbol table]".

#include "client/readers/read_definition_check.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::client;
using yvo::kernel::column_type;
using fate = column_fate::kind;

// Owns the texts the read columns view.
struct definition
{
    std::vector<std::string> texts;
    std::vector<read_column> columns;

    explicit definition(const std::string & listed)
    {
        std::istringstream in{listed};
        std::vector<std::vector<std::string>> parts;
        for (std::string column; in >> column;) {
            std::vector<std::string> fields;
            std::istringstream split{column};
            for (std::string field; std::getline(split, field, ':');)
                fields.push_back(field);
            parts.push_back(fields);
        }
        texts.reserve(parts.size() * 2);
        for (const auto & fields : parts) {
            const auto & name = texts.emplace_back(fields.at(0));
            const auto & symtable = texts.emplace_back(fields.size() > 3 ? fields[3] : "");
            const auto type = fields.at(2) == "i" ? column_type::int64
                              : fields[2] == "s"  ? column_type::string
                              : fields[2] == "y"  ? column_type::symbol
                                                  : column_type::double_;
            columns.push_back({name, std::stoull(fields.at(1)), type, symtable});
        }
    }
};

struct fate_case
{
    const char * change;
    const char * before;
    const char * after;
    // Per column of `before`: its fate, and the index it is read at after.
    std::vector<fate> fates;
    std::vector<std::uint64_t> indexes;
    // What changed_read_column says; "" for nothing.
    const char * text;
};

const fate_case cases[] = {
    {"nothing", "k:0:i v:1:i", "k:0:i v:1:i", {fate::kept, fate::kept}, {0, 1}, ""},
    {"ADD COLUMN", "k:0:i v:1:i", "k:0:i v:1:i x:2:i", {fate::kept, fate::kept}, {0, 1}, ""},
    {"RENAME COLUMN k TO k2", "k:0:i v:1:i", "k2:0:i v:1:i", {fate::kept, fate::kept}, {0, 1}, ""},
    {"DROP COLUMN w before k and v, which it numbers anew",
     "w:0:i k:1:i v:2:i",
     "k:0:i v:1:i",
     {fate::dropped, fate::moved, fate::moved},
     {0, 0, 1},
     "column 'w' was dropped"},
    {"DROP COLUMN of the last",
     "k:0:i v:1:i w:2:s",
     "k:0:i v:1:i",
     {fate::kept, fate::kept, fate::dropped},
     {0, 1, 0},
     "column 'w' was dropped"},
    {"DROP COLUMN v", "k:0:i v:1:i", "k:0:i", {fate::kept, fate::dropped}, {0, 0}, "column 'v' was dropped"},
    // As a definition tells, w renamed k2 and k dropped: the reader of k
    // refuses rather than read another column under its name.
    {"RENAME COLUMN k TO k2 and DROP COLUMN w before it",
     "w:0:i k:1:i v:2:i",
     "k2:0:i v:1:i",
     {fate::kept, fate::dropped, fate::moved},
     {0, 0, 1},
     "column 'k' was dropped"},
    {"made again with each column one further",
     "k:0:i v:1:i",
     "x:0:s k:1:i v:2:i",
     {fate::moved, fate::moved},
     {1, 2},
     "column 'k' moved: a column before it was dropped, or the table was made again"},
    {"made again with k and v swapped",
     "k:0:i v:1:i",
     "v:0:i k:1:i",
     {fate::moved, fate::moved},
     {1, 0},
     "column 'k' moved: a column before it was dropped, or the table was made again"},
    {"made again with k of another type",
     "k:0:i v:1:i",
     "k:0:s v:1:i",
     {fate::retyped, fate::kept},
     {0, 1},
     "column 'k' changed its type"},
    {"made again with the symbol column's own symbol table",
     "c:0:y:names v:1:i",
     "c:0:y:other v:1:i",
     {fate::moved, fate::kept},
     {0, 1},
     "column 'c' has another symbol table: the table was made again"},
    // The same types at the same numbers under names the table never had:
    // renames, as far as a definition tells.
    {"made again with other names at the same numbers",
     "k:0:i v:1:i",
     "a:0:i b:1:i",
     {fate::kept, fate::kept},
     {0, 1},
     ""},
    {"a renamed column whose number another column of its type holds",
     "k:0:i v:1:i",
     "v:0:i x:1:i",
     {fate::dropped, fate::moved},
     {0, 0},
     "column 'k' was dropped"},
};

TEST(read_definition_check, each_column_bound_by_name_is_kept_moved_dropped_or_retyped)
{
    for (const auto & c : cases) {
        SCOPED_TRACE(c.change);
        const definition before{c.before};
        const definition after{c.after};
        const auto fates = fates_in(before.columns, before.columns, after.columns);
        ASSERT_EQ(fates.size(), c.fates.size());
        for (std::size_t i = 0; i < fates.size(); ++i) {
            SCOPED_TRACE(std::string{before.columns[i].name});
            EXPECT_EQ(fates[i].what, c.fates[i]);
            if (fates[i].what == fate::kept || fates[i].what == fate::moved) {
                EXPECT_EQ(fates[i].now.index, c.indexes[i]);
            }
        }
        EXPECT_EQ(changed_read_column(before.columns, before.columns, after.columns).value_or(""), c.text);
    }
}

// A reader of some columns only judges those: a column it does not read that
// moved or went changes nothing for it, and a change of others is named
// after a refusal.
TEST(read_definition_check, a_read_of_some_columns_judges_those_and_names_the_others_changes_apart)
{
    const definition before{"w:0:i k:1:i v:2:i"};
    const definition after{"k:0:i v:1:i"};
    const std::vector<read_column> read{before.columns[1], before.columns[2]};
    const auto fates = fates_in(read, before.columns, after.columns);
    EXPECT_EQ(fates.at(0).what, fate::moved);
    EXPECT_EQ(fates.at(1).what, fate::moved);
    EXPECT_EQ(changed_read_column(read, before.columns, after.columns).value_or(""),
              "column 'k' moved: a column before it was dropped, or the table was made again");
    EXPECT_EQ(changed_column(before.columns, after.columns).value_or(""), "column 'w' was dropped");
    const definition added{"w:0:i k:1:i v:2:i x:3:d"};
    EXPECT_EQ(changed_read_column(read, before.columns, added.columns), std::nullopt);
    EXPECT_EQ(changed_column(before.columns, added.columns).value_or(""), "column 'x' was added");
}

} // namespace YVO_FILE_ID

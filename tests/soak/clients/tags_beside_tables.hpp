#pragma once

// Tags and FIND beside CREATE, DROP, ATTACH and DETACH: in each round of the
// clients road, once its faults ended, one handle makes two tables of the
// round's own with tags (CREATE TABLE ... WITH TAGS), attaches and detaches
// the round's two tags, drops the tables and makes them again, one
// statement after another, while another handle reads what they carry:
// GET TAGS, yvo_get_tags, yvo_get_tagged and FIND(tag=...). A read of a
// table's tags must give what it held at one moment while it ran, each
// statement that answered 0 applied whole at one moment while it ran: the
// table is there with every tag it carries then, or not there at all, never
// a table without the tags it is made with or one a DROP took whose tags
// are still listed. A listing of the tables a tag marks lists each of them
// as it was at one moment while it ran: their links live on the nodes that
// keep each, read one after another.

#include <yvo/yvo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

// The check the findings are named by.
inline constexpr const char * tags_beside_tables_check = "tags-beside-tables";

// Runs the round's statements on `writer` and the reads on `reader` (two
// handles of their own, with no fault set), the statements drawn from the
// seed and the round alone, the names from `stem` (the round's table). The
// findings, each beginning with the check's name, with what the statements
// answered.
std::vector<std::string> run_tags_beside_tables(yvo_handle_t writer, yvo_handle_t reader, std::uint64_t seed,
                                                std::uint64_t round, const std::string & stem);

} // namespace yvo::soak

#pragma once

// The rights road: seeded sequences of statements and calls made by the
// users of a secured test cluster of two nodes (GRANT and REVOKE on tables
// and tags, ATTACH and DETACH TAGS, yvo_set_tags and its fast form with
// tags and with an empty list, yvo_detach_tag, yvo_remove of a tag, ALTER
// USER, SELECT, CREATE USER of the nodes' configured names, a made user
// dropped and made again under its name while its old session stays open;
// single entries made, read, replaced, removed and listed by users who may
// or may not, grants on them, writes of a table's reserved entries, the
// administration calls, SHOW GRANTS, and backups of a node into a folder
// everyone writes into, where another local user planted a file, a link or
// a FIFO),
// each answer compared with what a model of the node's
// README (rights_model.hpp) predicts, and after each step the grants of
// every table and tag (SHOW GRANTS) and the tags of every table (GET TAGS)
// read back as the administrator and compared with the model: what a table
// inherits must be what the tags it carries hand down; and every entry's
// content and grants, and what a listing or a backup left.

#include <cstdint>

namespace yvo::soak::rights {

struct road_options
{
    std::uint64_t seed = 1;
    // 0: no bound of its own.
    std::uint64_t steps = 0;
    std::uint64_t seconds = 60;
    bool verbose = false;
};

// 0 when nothing was found; 1 with the first difference printed, and the
// command that replays the run; 2 when the cluster could not be set up.
int run_road(const road_options & options);

} // namespace yvo::soak::rights

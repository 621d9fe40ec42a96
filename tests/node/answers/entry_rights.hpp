#pragma once

// What a logged-in user may do with the entries a node keeps beside its
// tables, checked as a table's rows are:
//
// - a single entry (a blob, an integer, a double, a timestamp, a string)
//   carries its own access-control list: reading it needs SELECT there,
//   changing it UPDATE, removing it DROP, and making one (a put, or an
//   update or merge of a name that does not exist) CREATE among the user's
//   own privileges; its maker, unless a superuser, holds every privilege on
//   it (grant_to_maker);
// - a table's reserved entries ("..ts.<table>.": its buckets, the marker and
//   the generation of its moves) are read by anyone, as the table's schema
//   is (they hold no row), and change with the table: writing one needs
//   ALTER there, removing one ALTER or DROP, and a reserved name of no
//   table that exists is the administrator's to write;
// - a symbol table's entries ("$yvo.symbols.") hold the texts of the rows
//   of every table one of whose columns names it: they are read with those
//   tables (SELECT, INSERT or UPDATE on one of them) and written with their
//   rows (INSERT or UPDATE on one of them); a string or a code that is there
//   already is changed only with UPDATE on every one of them, whose rows
//   the change reaches; the version entry is made by whoever may read, a
//   removal and the entries of a symbol table no table names are the
//   administrator's;
// - tags and tag links are not checked here (the tags' own rules are
//   request_rights.cpp's).
//
// The rules and what the unchecked ones allow are listed in the node's
// README ("Privileges").

#include "node/answers/user_rights.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test_node {

enum class entry_use : std::uint8_t
{
    read,
    // A change of the entry's content or expiry; of an entry that does not
    // exist, its making.
    change,
    make,
    remove,
};

// Whether the entry `name` carries a list of its own that the rules read: a
// single entry's name (no table's reserved name, no symbol table's, no tag
// link's).
bool keeps_own_list(std::string_view name);

// The lists of the tables whose reserved entry `name` is: the table of a
// bucket or of its moves' marker and generation, or every table whose
// reserved names begin `name`; none for any other name.
std::vector<auth::acl> reserved_entry_owners(answer_context & context, std::string_view name);

// yvo_e_ok when `who` may put the entry `name` of the asking node to `use`
// (an entry that does not exist is the answer's to refuse, but for its
// making), else yvo_e_access_denied.
yvo_error_t may_use_entry(answer_context & context, const rights_user & who, const std::string & name,
                          entry_use use);

// yvo_e_ok when `who` may make a table, or add a column, that names the
// symbol table `symtable`, else yvo_e_access_denied. Symbol tables are
// shared by name: the new column shares the strings of every table that
// names it already, so naming one that exists needs the right to write it
// (INSERT or UPDATE on a table that names it; SYSTEM for one whose tables
// are all gone). A new symbol table is anyone's to name.
yvo_error_t may_name_symbol_table(answer_context & context, const rights_user & who,
                                  std::string_view symtable);

// The entries a request that reads many (a listing, a count, a content scan)
// answers: those the session's user may read. Everything without a login,
// and the names of tables and of tag links; nothing for a session whose user
// is gone.
class entry_reads
{
  public:
    explicit entry_reads(answer_context & context);
    bool allowed(const std::string & name);

  private:
    answer_context & context_;
    bool checked_;
    std::optional<rights_user> who_;
};

} // namespace yvo::test_node

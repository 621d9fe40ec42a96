#include "language/grammar/admin_statements.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/privileges.hpp"
#include "language/grammar/required_tokens.hpp"

namespace yvo::query::grammar {

namespace {

// privileges ON sources TO|FROM users, after the statement's word. The
// privilege list must be followed directly by one blank: that is its word
// boundary (SELECTED, SELECT; and SELECT,FOO fail there).
template <typename Record>
void parse_privilege_change(parse_context & context, Record & read, std::string_view towards,
                            std::string_view towards_text)
{
    context.record("privilege, ...");
    context.expect(parse_privileges(context, read.privileges));
    context.record("ON or ','");
    context.expect(!context.at_end() && is_blank(context.peek()));
    ++context.pos;
    expect_keyword(context, "ON");
    context.expect(parse_table_sources(context, read.targets));
    expect_recorded_keyword(context, towards_text, towards);
    context.record("user, ...");
    context.expect(parse_grantee_list(context, read.grantees));
}

} // namespace

bool parse_grant_statement(parse_context & context, ast::parsed_grant & statement)
{
    if (!context.whole_word("GRANT")) return false;
    ast::parsed_grant read;
    parse_privilege_change(context, read, "TO", "TO or ','");
    statement = std::move(read);
    return true;
}

bool parse_revoke_statement(parse_context & context, ast::parsed_revoke & statement)
{
    if (!context.whole_word("REVOKE")) return false;
    ast::parsed_revoke read;
    parse_privilege_change(context, read, "FROM", "FROM or ','");
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar

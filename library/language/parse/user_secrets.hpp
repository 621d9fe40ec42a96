#pragma once

// Statements that create or alter a user hold names, key paths and whatever
// secret a user may type in their quoted texts. A text that holds one, as
// any of its statements, is never quoted as it stands: not in an error
// message (which callers log), not in a log record.

#include <string>
#include <string_view>

namespace yvo::query {

// Whether any statement of `text` starts CREATE USER or ALTER USER: the
// words are looked for wherever they stand outside quoted texts (single-
// quoted strings and double-quoted names, each closed by its own quote), and
// a misspelt statement ("CREATE USERS", "ALTER USERX") counts by the first
// four letters of its second word; a comment (/* ... */, or -- to the end
// of the line) between the two words counts as a blank. The quoted texts are
// taken two ways: as the grammar reads them (it knows no comments, so that a
// quote inside a comment opens one) and with the comments outside quotes
// passed over (so that a quote inside one opens nothing); the words found in
// either count. A text whose quotes do not pair up, either way, counts when
// the words stand anywhere in it, quoted or not.
bool names_user_secrets(std::string_view text);

// The text with every byte between single quotes and between double quotes
// starred, line breaks kept so that line numbers and a caret stay where they
// were, in both readings above (the comments' bytes between their marks
// starred too), and the path of a USER_SECURITY_FILE written without quotes
// starred up to a blank, a quote or a semicolon that ends the statement.
// When the quotes of a kind do not pair up, every byte after the first
// quote of that kind is starred but quotes, blanks and line breaks.
std::string star_quoted_texts(std::string_view text);

} // namespace yvo::query

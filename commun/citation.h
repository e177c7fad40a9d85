// Names and words as messages show them. A message is one line on standard
// error; a path or a command-line word is data that may hold anything, and
// printed raw a newline in it would split the message and an escape
// sequence would reach the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace regression {

// `mot` between double quotes, as a message names a path or a word: every
// byte that could break the line or drive a terminal written as a C escape
// (\n, \t, \r, \\ for those, \xHH for any other control character, below
// 0x20 or DEL, and for any byte that is not part of well-formed UTF-8 or
// that encodes a C1 control, U+0080 to U+009F), and a double quote as \",
// so that the word cannot close its quotes. Other text, accented letters
// included, stands as it is: "../r\xc3\xa9sultats" shows as "../résultats".
std::string citer(std::string_view mot);

// The same escapes without the quotes (a double quote stays as it is), for a
// name that is a whole line of output on its own: the path the plot prints.
std::string echapper(std::string_view mot);

}  // namespace regression

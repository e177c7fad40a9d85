// Names and words as messages show them. A message is one line on standard
// error; a path or a command-line word is data that may hold anything, and
// printed raw a newline in it would split the message and an escape
// sequence would reach the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace regression {

// `mot` with every byte that could break the line or drive a terminal
// written as a C escape: \n, \t, \r, \\ for those, \xHH for any other
// control character (below 0x20, DEL) and for any byte that is not part of
// well-formed UTF-8 or that encodes a C1 control (U+0080 to U+009F). Text
// without such bytes, accented letters included, comes back as it is.
std::string citer(std::string_view mot);

}  // namespace regression

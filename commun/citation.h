// Names and words as messages show them. A message is one line on standard
// error; a path or a command-line word is data that may hold anything, and
// printed raw a newline in it would split the message and an escape
// sequence would reach the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct option;  // getopt_long's table, <getopt.h>

namespace regression {

// `mot` with every byte that could break the line or drive a terminal
// written as a C escape: \n, \t, \r, \\ for those, \xHH for any other
// control character (below 0x20, DEL) and for any byte that is not part of
// well-formed UTF-8 or that encodes a C1 control (U+0080 to U+009F). Text
// without such bytes, accented letters included, comes back as it is.
std::string citer(std::string_view mot);

// Says on standard error, as "programme: ..." with the word quoted, why
// getopt_long refused the long option that `mot` holds in full (its
// "=VALUE" included): unknown, or a prefix of several of `longues` (ended
// by an entry with no name), each of those then listed. getopt's own
// message would print the word raw.
void signaler_option_longue(const char *programme, const char *mot,
                            const option *longues);

}  // namespace regression

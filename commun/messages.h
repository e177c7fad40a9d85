// The commands' messages on standard error. Each is one line, with the
// program's name first, set once by main before anything is said, so that
// the code the three commands share speaks in the name of the one running
// it ("regression: ...", "regression-plot: ..."). A message passes any
// progress line (see progression::dire). Names and words inside a message
// are quoted by citer.
#pragma once

#include <string_view>

struct option;  // getopt_long's table, <getopt.h>

namespace regression {

// The program's name in every message from now on. Call it first in main.
void nommer_programme(const char *nom);

// The name set by nommer_programme: "regression" until then.
const char *programme();

// Says "NAME: texte" and a newline.
void dire(std::string_view texte);

// The same, the text formatted as printf formats it.
// NOLINTNEXTLINE(cert-dcl50-cpp): printf's checking of the format
void signaler(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The last line of a usage error: "Try 'NAME --help' for more
// information."
void suggerer_aide();

// Says, with the word quoted, why
// getopt_long refused the long option that `mot` holds in full (its
// "=VALUE" included): unknown, or a prefix of several of `longues` (ended
// by an entry with no name), each of those then listed. getopt's own
// message would print the word raw.
void signaler_option_longue(const char *mot, const option *longues);

}  // namespace regression

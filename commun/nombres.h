// The numbers the commands take as the values of their options, read one
// way for every option of every command. A number is a word of this form
// and nothing else:
//
//   number    [sign] mantissa [exponent]
//   sign      + or -
//   mantissa  digits, digits ".", digits "." digits, or "." digits
//   exponent  e or E, then an optional sign, then digits
//
// where digits are one or more of 0 to 9: 2, 0.5, .5, 10., 15e-4, +1E3.
// Nothing stands before or after it: no blank, no newline, no quote; no
// hexadecimal form, no inf or nan, no digit group separator, and the point
// is '.' whatever the process's locale. A word is outside input: these
// readers look at every byte of it, an embedded NUL included, and never
// hand it to anything that would read more than the grammar.
#pragma once

#include <optional>
#include <string_view>

namespace regression {

// True where `mot` is a number of the form above.
bool est_nombre(std::string_view mot);

// `mot` as a double, rounded to the nearest as strtod rounds a decimal
// number in the C locale: +-infinity for a value too large for a double,
// a subnormal or +-0 for one too small, -0 for "-0". Nothing where `mot`
// is not a number.
std::optional<double> lire_reel(std::string_view mot);

// `mot` as a whole number from `minimum` to `maximum`, into *valeur: a
// number whose exact value (not its rounding to a double) is an integer in
// that range. 7.0, 1e3 and 2.5e1 are whole, 0e999 and -0 are 0; 1.5, 1e-1
// and -1 are not whole numbers of any range from 0. False otherwise, with
// *valeur left as it was.
bool lire_entier(std::string_view mot, unsigned long long minimum,
                 unsigned long long maximum, unsigned long long *valeur);

// `mot` as a time in seconds, into *attente: a number of at least 0 (-0
// being 0); one too large for a double (1e999) is no limit, nothing, as a
// limit that could never be reached. False for any other word, with
// *attente left as it was.
bool lire_secondes(std::string_view mot, std::optional<double> *attente);

}  // namespace regression

#include "citation.h"

#include <getopt.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

std::size_t sequence_utf8(std::string_view mot, std::size_t i, char32_t *code) {
  const auto octet = [&mot](std::size_t k) {
    return static_cast<unsigned char>(mot[k]);
  };
  const unsigned char premier = octet(i);
  std::size_t longueur;
  char32_t c;
  if (premier >= 0xc2 && premier <= 0xdf) {
    longueur = 2;
    c = premier & 0x1fu;
  } else if (premier >= 0xe0 && premier <= 0xef) {
    longueur = 3;
    c = premier & 0x0fu;
  } else if (premier >= 0xf0 && premier <= 0xf4) {
    longueur = 4;
    c = premier & 0x07u;
  } else {
    return 0;
  }
  if (i + longueur > mot.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < longueur; k++) {
    if ((octet(i + k) & 0xc0u) != 0x80u) {
      return 0;
    }
    c = (c << 6) | (octet(i + k) & 0x3fu);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[longueur] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    return 0;
  }
  *code = c;
  return longueur;
}

namespace {

// The length of the sequence of a printable character at mot[i], or 0: a C1
// control (U+0080 to U+009F) is well-formed but some terminals obey it.
std::size_t caractere_imprimable(std::string_view mot, std::size_t i) {
  char32_t code = 0;
  const std::size_t longueur = sequence_utf8(mot, i, &code);
  return code > 0x9f ? longueur : 0;
}

}  // namespace

std::string citer(std::string_view mot) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string cite;
  cite.reserve(mot.size());
  for (std::size_t i = 0; i < mot.size();) {
    const auto c = static_cast<unsigned char>(mot[i]);
    if (c >= 0x20 && c < 0x7f) {
      if (c == '\\') {
        cite += '\\';
      }
      cite += static_cast<char>(c);
      i++;
    } else if (c == '\n') {
      cite += "\\n";
      i++;
    } else if (c == '\t') {
      cite += "\\t";
      i++;
    } else if (c == '\r') {
      cite += "\\r";
      i++;
    } else if (const std::size_t n =
                   c >= 0x80 ? caractere_imprimable(mot, i) : 0;
               n > 0) {
      cite.append(mot.substr(i, n));
      i += n;
    } else {
      cite += "\\x";
      cite += kHex[c >> 4];
      cite += kHex[c & 0xfu];
      i++;
    }
  }
  return cite;
}

void signaler_option_longue(const char *programme, const char *mot,
                            const option *longues) {
  const std::string nom(mot + 2, std::strcspn(mot + 2, "="));
  std::string possibles;
  int nb_possibles = 0;
  for (const option *o = longues; o->name != nullptr; o++) {
    if (std::strncmp(o->name, nom.c_str(), nom.size()) == 0) {
      possibles += std::string(" '--") + o->name + "'";
      nb_possibles++;
    }
  }
  if (nb_possibles > 1) {
    std::fprintf(stderr, "%s: option '%s' is ambiguous; possibilities:%s\n",
                 programme, citer(mot).c_str(), possibles.c_str());
  } else {
    std::fprintf(stderr, "%s: unrecognized option '%s'\n", programme,
                 citer(mot).c_str());
  }
}

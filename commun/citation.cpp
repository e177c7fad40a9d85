#include "citation.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "utf8.h"

namespace regression {

namespace {

// The length of the sequence of a printable character at mot[i], or 0: a C1
// control (U+0080 to U+009F) is well-formed but some terminals obey it.
std::size_t caractere_imprimable(std::string_view mot, std::size_t i) {
  char32_t code = 0;
  const std::size_t longueur = sequence_utf8(mot, i, &code);
  return code > 0x9f ? longueur : 0;
}

// Appends `mot` to *cite with the escapes of echapper, and `delimiteur`,
// where it is not NUL, escaped too.
void ajouter_echappe(std::string *cite, std::string_view mot, char delimiteur) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string &sortie = *cite;
  for (std::size_t i = 0; i < mot.size();) {
    const auto c = static_cast<unsigned char>(mot[i]);
    if (c >= 0x20 && c < 0x7f) {
      if (c == '\\' ||
          (delimiteur != '\0' && c == static_cast<unsigned char>(delimiteur))) {
        sortie += '\\';
      }
      sortie += static_cast<char>(c);
      i++;
    } else if (c == '\n') {
      sortie += "\\n";
      i++;
    } else if (c == '\t') {
      sortie += "\\t";
      i++;
    } else if (c == '\r') {
      sortie += "\\r";
      i++;
    } else if (const std::size_t n =
                   c >= 0x80 ? caractere_imprimable(mot, i) : 0;
               n > 0) {
      sortie.append(mot.substr(i, n));
      i += n;
    } else {
      sortie += "\\x";
      sortie += kHex[c >> 4];
      sortie += kHex[c & 0xfu];
      i++;
    }
  }
}

}  // namespace

std::string echapper(std::string_view mot) {
  std::string cite;
  cite.reserve(mot.size());
  ajouter_echappe(&cite, mot, '\0');
  return cite;
}

std::string citer(std::string_view mot) {
  std::string cite = "\"";
  cite.reserve(mot.size() + 2);
  ajouter_echappe(&cite, mot, '"');
  cite += '"';
  return cite;
}

}  // namespace regression

#include "citation.h"

#include <cstddef>

namespace {

// Length of the well-formed UTF-8 sequence of a printable character that
// starts at mot[i], or 0 where there is none: an ill-formed or truncated
// sequence, an overlong form, a surrogate, a code point beyond U+10FFFF or
// a C1 control, any of which some terminals read as a command.
std::size_t caractere_imprimable(std::string_view mot, std::size_t i) {
  const auto octet = [&mot](std::size_t k) {
    return static_cast<unsigned char>(mot[k]);
  };
  const unsigned char premier = octet(i);
  std::size_t longueur;
  char32_t code;
  if (premier >= 0xc2 && premier <= 0xdf) {
    longueur = 2;
    code = premier & 0x1fu;
  } else if (premier >= 0xe0 && premier <= 0xef) {
    longueur = 3;
    code = premier & 0x0fu;
  } else if (premier >= 0xf0 && premier <= 0xf4) {
    longueur = 4;
    code = premier & 0x07u;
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
    code = (code << 6) | (octet(i + k) & 0x3fu);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[longueur] || code > 0x10ffff ||
      (code >= 0xd800 && code <= 0xdfff) || code <= 0x9f) {
    return 0;
  }
  return longueur;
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

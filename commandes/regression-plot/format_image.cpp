/*
 * Cuts the suffix, dot included, from a name's last component, then matches it in lower case to a
 * kind of picture.
 */
#include "format_image.h"

#include <string_view>

namespace regression {

std::string suffixe_du_nom(const std::string &nom) {
  const std::size_t barre = nom.rfind('/');
  const std::size_t debut = barre == std::string::npos ? 0 : barre + 1;
  const std::size_t point = nom.rfind('.');
  // In "a.b/plot" the dot at 1 lies before debut, 4; in ".." the last dot lies past debut, hence
  // the separate test.
  if (point == std::string::npos || point <= debut ||
      std::string_view(nom).substr(debut) == "..") {
    return "";
  }
  return nom.substr(point);
}

std::optional<format_image> format_du_nom(const std::string &nom) {
  const std::string suffixe = suffixe_du_nom(nom);
  if (suffixe.empty()) {
    return format_image::png;
  }
  // For "picture." this leaves "", which matches no kind and ends at nullopt.
  std::string fin = suffixe.substr(1);
  for (char &c : fin) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (fin == "png") {
    return format_image::png;
  }
  if (fin == "pdf") {
    return format_image::pdf;
  }
  if (fin == "svg") {
    return format_image::svg;
  }
  return std::nullopt;
}

}  // namespace regression

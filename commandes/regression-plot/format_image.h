// The kinds of picture the plot draws, told apart by the suffix of the
// picture's name.
#pragma once

#include <optional>
#include <string>

namespace regression {

// PNG in true colour, anti-aliased; PDF; SVG. A size is in pixels for a
// PNG and an SVG, in points (1/72 inch) for a PDF.
enum class format_image : int { png = 0, pdf = 1, svg = 2 };

// The kind that the name `nom` asks for: .png, .pdf or .svg, in any case,
// after the last dot of its last component; a PNG where that component
// holds no dot but a leading one (regression, .hidden, ..). Nothing for any
// other suffix, an empty one ("picture.") included.
std::optional<format_image> format_du_nom(const std::string &nom);

// The suffix of `nom` as format_du_nom reads it, "" where it has none.
std::string suffixe_du_nom(const std::string &nom);

}  // namespace regression

// What a plot drew, read back from gnuplot's SVG, and the vector files it
// drew from, for the tests of the plot script.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using xy = std::pair<double, double>;

// A path of a plot: its colour, its dashes (stroke-dasharray, "" for a
// solid line) and the vertices of its d='...'.
struct svg_path {
  std::string stroke;
  std::string dashes;
  std::vector<xy> vertices;
};

// One plot of a gnuplot SVG: the <g id="gnuplot_plot_K"> element, whose
// title is the plot's key label, with the paths and point marks inside it
// (the translate() of each <use>), in the picture's coordinates, and each
// mark's colour and shape (its color='...' and the symbol it uses, #gpPtN).
// A plot with a label draws its key entry inside the same element: the
// sample's line first, as the first piece of the first path, and the
// sample's mark last; both are taken apart from the data, as key_sample
// (with its path's colour and dashes) and key_mark (its shape, or "").
struct svg_plot {
  std::string title;
  std::vector<svg_path> paths;
  std::vector<xy> marks;
  std::vector<std::string> mark_colours;
  std::vector<std::string> mark_shapes;
  svg_path key_sample;
  std::string key_mark;
  std::string key_mark_colour;
};

// The value of attribute `name` ("color='") in the element that starts at
// `at`, or "" where it has none.
inline std::string attribute_of(const std::string &body, std::size_t at,
                                const std::string &name) {
  const auto a = body.find(name, at);
  if (a == std::string::npos || a > body.find('>', at)) return "";
  const auto from = a + name.size();
  return body.substr(from, body.find('\'', from) - from);
}

// The pairs "x,y" that follow each M or L of a path's d='...'.
inline std::vector<xy> vertices_of(const std::string &d) {
  std::vector<xy> vertices;
  for (const char *at = d.c_str(); *at != '\0'; at++) {
    if (*at != 'M' && *at != 'L') continue;
    char *end = nullptr;
    const double x = std::strtod(at + 1, &end);
    const double y = std::strtod(end + 1, &end);
    vertices.push_back({x, y});
    at = end - 1;
  }
  return vertices;
}

// Read by plain searches rather than regular expressions, which take
// minutes over the megabytes of a large cloud's picture.
inline std::vector<svg_plot> plots_of(const std::string &svg) {
  std::vector<svg_plot> plots;
  const std::string head = "<g id=\"gnuplot_plot_";
  for (auto at = svg.find(head); at != std::string::npos;
       at = svg.find(head, at + 1)) {
    // The element ends where its <g> is closed.
    std::size_t end = at + 1;
    for (int depth = 1; depth > 0 && end != std::string::npos;) {
      const auto open = svg.find("<g ", end), close = svg.find("</g>", end);
      depth += open < close ? 1 : -1;
      end = open < close ? open + 1 : close + 1;
    }
    const std::string body = svg.substr(at, end - at);
    const auto title = body.find("<title>") + 7;
    svg_plot plot{};
    plot.title = body.substr(title, body.find("</title>") - title);
    // gnuplot names a plot without a label by its element's id.
    const bool labelled = plot.title.rfind("gnuplot_plot_", 0) != 0;
    for (auto p = body.find("<path"); p != std::string::npos;
         p = body.find("<path", p + 1)) {
      svg_path path;
      const auto s = body.find("stroke='", p);
      if (s != std::string::npos && s < body.find('>', p)) {
        path.stroke = body.substr(s + 8, body.find('\'', s + 8) - (s + 8));
      }
      path.dashes = attribute_of(body, p, "stroke-dasharray='");
      const auto d = body.find("d='", p) + 3;
      std::string text = body.substr(d, body.find('\'', d) - d);
      if (labelled && plot.paths.empty() && plot.key_sample.vertices.empty()) {
        // The key's sample: the path's first piece, up to its second M.
        const auto second = text.find('M', 1);
        plot.key_sample = {path.stroke, path.dashes,
                           vertices_of(text.substr(0, second))};
        if (second == std::string::npos) continue;
        text = text.substr(second);
      }
      path.vertices = vertices_of(text);
      plot.paths.push_back(path);
    }
    for (auto u = body.find("<use"); u != std::string::npos;
         u = body.find("<use", u + 1)) {
      const auto t = body.find("translate(", u);
      if (t == std::string::npos || t > body.find('>', u)) continue;
      char *next = nullptr;
      const double x = std::strtod(body.c_str() + t + 10, &next);
      plot.marks.push_back({x, std::strtod(next + 1, nullptr)});
      plot.mark_colours.push_back(attribute_of(body, u, "color='"));
      plot.mark_shapes.push_back(attribute_of(body, u, "xlink:href='"));
    }
    if (labelled && !plot.marks.empty()) {
      plot.key_mark = plot.mark_shapes.back();
      plot.key_mark_colour = plot.mark_colours.back();
      plot.marks.pop_back();
      plot.mark_shapes.pop_back();
      plot.mark_colours.pop_back();
    }
    plots.push_back(plot);
  }
  return plots;
}

// The components of a little-endian vector file.
inline std::vector<double> values_of(const std::string &file) {
  std::vector<double> values((file.size() - 6) / 8);
  std::memcpy(values.data(), file.data() + 6, values.size() * 8);
  return values;
}

// The affine map p = offset + scale * v that best carries the values v to
// their places p in the picture, by least squares: {offset, scale}.
inline std::pair<double, double> map_of(const std::vector<double> &v,
                                        const std::vector<double> &p) {
  const double n = static_cast<double>(v.size());
  double sv = 0, sp = 0, svv = 0, svp = 0;
  for (std::size_t i = 0; i < v.size(); i++) {
    sv += v[i];
    sp += p[i];
    svv += v[i] * v[i];
    svp += v[i] * p[i];
  }
  const double scale = (n * svp - sv * sp) / (n * svv - sv * sv);
  return {(sp - scale * sv) / n, scale};
}

// The README's command blocks, as the tests that run them read them.
#pragma once

#include <sstream>
#include <string>

#include "sandbox.h"

// The block of the README (README_PATH) that follows the line `marker`, as
// a user would paste it: its lines indented by four spaces, without the
// indentation, blank lines within it kept. Empty where the marker is
// missing.
inline std::string readme_block(const std::string &marker) {
  const std::string readme = slurp(README_PATH);
  const auto at = readme.find(marker + "\n");
  if (at == std::string::npos) return "";
  std::istringstream in(readme.substr(at + marker.size() + 1));
  std::string block, blanks;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      blanks += "\n";
    } else if (line.starts_with("    ")) {
      block += blanks + line.substr(4) + "\n";
      blanks.clear();
    } else {
      break;
    }
  }
  return block;
}

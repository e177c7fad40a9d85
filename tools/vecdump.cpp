// vecdump [--count] FILE...: prints the components of one or more ".vec"
// files side by side, one row per index, one tab-separated column per file,
// each value in the shortest form that reads back to the identical double.
// With --count it checks the files and prints only their common length.
//
// A file written on a host of the other byte order is read correctly: its
// flag byte says in which order its count and components were stored. Every
// file is checked before anything is printed, so a malformed one yields a
// message and no partial table.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vector.h"

namespace {

struct vec_file {
  const char *path;
  std::vector<double> components;
};

std::uint32_t swap_bytes(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t swap_bytes(std::uint64_t v) { return __builtin_bswap64(v); }

bool read_whole(const char *path, std::string *bytes, std::string *error) {
  std::FILE *in = std::fopen(path, "rb");
  if (in == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) {
    bytes->append(buf, got);
  }
  const bool failed = std::ferror(in) != 0;
  const int saved = errno;
  std::fclose(in);
  if (failed) {
    *error = std::strerror(saved);
    return false;
  }
  return true;
}

// Decodes one file, or says what is wrong with it.
bool decode(const std::string &bytes, std::vector<double> *out,
            std::string *error) {
  vector_metadata_t header;
  if (bytes.size() < sizeof header) {
    *error = "shorter than its " + std::to_string(sizeof header) +
             "-byte header (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.endianness > 1) {
    *error = "byte-order flag is " + std::to_string(header.endianness) +
             ", not 0 or 1";
    return false;
  }
  if (header.size_of_a_component != sizeof(double)) {
    *error = "component size is " + std::to_string(header.size_of_a_component) +
             ", not 8";
    return false;
  }
  const bool swapped = header.endianness != get_endianness();
  std::uint32_t n = header.number_of_component;
  if (swapped) n = swap_bytes(n);
  const std::uint64_t expected = sizeof header + 8ull * n;
  if (bytes.size() != expected) {
    *error = "holds " + std::to_string(bytes.size()) + " bytes, but " +
             std::to_string(n) + " components take " + std::to_string(expected);
    return false;
  }
  out->resize(n);
  for (std::uint32_t i = 0; i < n; i++) {
    std::uint64_t bits;
    std::memcpy(&bits, bytes.data() + sizeof header + 8ull * i, 8);
    if (swapped) bits = swap_bytes(bits);
    std::memcpy(&(*out)[i], &bits, 8);
  }
  return true;
}

// Shortest round-trip form; non-finite values as inf, -inf, nan and -nan,
// the way printf shows them in the report.
void put_value(double v, std::string *line) {
  if (std::isnan(v)) {
    *line += std::signbit(v) ? "-nan" : "nan";
  } else if (std::isinf(v)) {
    *line += v < 0 ? "-inf" : "inf";
  } else {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    line->append(buf, result.ptr);
  }
}

// The help on standard output for status 0; for a usage error, the hint on
// standard error. Returns the status, for main to end with.
int usage(int status) {
  if (status != 0) {
    std::fputs("Try 'vecdump --help' for more information.\n", stderr);
    return status;
  }
  std::fputs(
      "Usage: vecdump [OPTION]... FILE...\n"
      "Print the components of the .vec files side by side: one row per "
      "index, one\n"
      "tab-separated column per file, each value in the shortest form that "
      "reads\n"
      "back to the same double (inf, -inf, nan, -nan for the others). Files "
      "of\n"
      "either byte order are read; every file is checked before anything is "
      "printed.\n"
      "\n"
      "  -c, --count    check the files and print only their number of "
      "components\n"
      "  -h, --help     display this help and exit\n"
      "      --version  output version information and exit\n"
      "\n"
      "Exit status: 0 if all is well, 1 if a file is missing or malformed or "
      "the\n"
      "files differ in length, 2 for a usage error.\n",
      stdout);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  enum { kVersion = 256 };
  static const option longues[] = {
      {"count", no_argument, nullptr, 'c'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  bool count_only = false;
  for (int c; (c = getopt_long(argc, argv, "ch", longues, nullptr)) != -1;) {
    switch (c) {
      case 'c':
        count_only = true;
        break;
      case 'h':
        return usage(0);
      case kVersion:
        std::puts("vecdump " REGRESSION_VERSION);
        return 0;
      default:
        return usage(2);
    }
  }
  if (optind == argc) {
    std::fputs("vecdump: no file given\n", stderr);
    return usage(2);
  }
  std::vector<vec_file> files;
  for (int i = optind; i < argc; i++) {
    vec_file file{argv[i], {}};
    std::string bytes, error;
    if (!read_whole(file.path, &bytes, &error) ||
        !decode(bytes, &file.components, &error)) {
      std::fprintf(stderr, "vecdump: %s: %s\n", file.path, error.c_str());
      return 1;
    }
    if (!files.empty() &&
        file.components.size() != files.front().components.size()) {
      std::fprintf(stderr,
                   "vecdump: %s: holds %zu components, but %s holds %zu\n",
                   file.path, file.components.size(), files.front().path,
                   files.front().components.size());
      return 1;
    }
    files.push_back(std::move(file));
  }

  if (count_only) {
    std::printf("%zu\n", files.front().components.size());
  } else {
    std::string line;
    for (std::size_t row = 0; row < files.front().components.size(); row++) {
      line.clear();
      for (std::size_t col = 0; col < files.size(); col++) {
        if (col > 0) line += '\t';
        put_value(files[col].components[row], &line);
      }
      line += '\n';
      std::fputs(line.c_str(), stdout);
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "vecdump: cannot write the table: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

// The summary of a study from its lines: the JSON Lines that `--runs`
// printed, from any number of files and machines, in any order, made into
// the summary that one `--runs=K --summary` of the same seeds prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace regression {

// The longest line read: a run's line takes some 5 to 7 KB, and the count
// word it repeats, escaped, at most some 800 KB of a command line's 128 KiB
// word. A longer line is refused without being held.
inline constexpr std::size_t kLigneMax = std::size_t{1} << 20;

// The memory the summary of `runs` runs read from lines holds at its peak:
// each run's figures, seed, warnings and where it was read, then, as it is
// summarised, the runs' order and the figure being summarised with
// resumer's copy of it.
std::uint64_t memoire_du_resume_lu(std::uint64_t runs);

// Reads the lines of `fichiers` one after another ("-" for standard input;
// standard input alone where there is none), streaming, each line parsed
// once and only once whole, and prints on standard output the summary
// that `--runs=K --summary` of the same runs prints, with the warnings it
// says on standard error, byte for byte where
// their seeds are one range. Where they are several, the summary names
// them (document_resume) and a warning on standard error says how many
// seeds are missing between them. Refused, in one line on standard error
// naming the file and the line, and with nothing printed: a line that is
// not a run's document (not JSON, garbage, longer than kLigneMax, another
// schema), a run of another version, another count or other descent
// settings than the first line read, a seed given twice, a last line that
// no newline ends, runs that the memory cannot hold (checked as they are
// read), no run at all; a file that cannot be read.
//
// Returns the exit status: the largest of the runs' statuses (0 or 3), as
// the study's, or 1 for a refusal. A write to standard output that fails
// leaves its errno in *erreur_ecriture.
int resumer_les_lignes(const std::vector<std::string> &fichiers,
                       int *erreur_ecriture);

}  // namespace regression

// regression-plot [OPTION]... [DIR]: draws the results of the last run of
// regression, read from the ".vec" files in DIR (default: the current
// directory), to DIR/regression.png or FILE: the cloud as points, the
// whole-cloud line and the three pair lines, each labelled with its slope
// and intercept as the report prints them. A line whose coefficients are
// not finite is not drawn; its label stays in the key and says it
// diverged. Where the run wrote groupes.vec, each point is drawn in its
// group's colour. Given the run's JSON document (--document), the plot also
// draws each group's line and, for a descent that diverged or stopped at
// its pass limit, the exact least-squares line that the document gives,
// dashed: the plot fits nothing itself. With --study it draws instead the
// histograms of a study's differences, read from its JSON Lines.
//
// Names are data: gnuplot is handed none. It runs a fixed program, after
// lines of numbers that the plot writes from what it read, and writes the
// picture to its standard output, a hidden file beside the picture's name
// that is renamed over it once the picture is whole.
#include "trace.h"

int main(int argc, char **argv) { return regression::tracer(argc, argv); }

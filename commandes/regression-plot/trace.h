// The plot, step by step: its command line, its tools, the run (or the
// study) read, gnuplot's picture put at its name.
#pragma once

namespace regression {

// The whole plot; its exit status.
int tracer(int argc, char **argv);

}  // namespace regression

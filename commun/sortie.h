// The end of standard output, the same for the three commands.
#pragma once

namespace regression {

// Standard output is buffered, so what a command prints (a report, a table,
// the help) may reach the system only at the end; a full disk or a closed
// pipe shows then, and the command must not end as a success after losing
// what it printed. Flushes and closes standard output; where that fails, or
// a write failed earlier (its cause in `erreur_ecriture`, for a write that
// stdio did not make or whose cause its error flag has lost), says
// "NAME: cannot write QUOI: REASON" and returns false.
bool fermer_sortie(const char *quoi, int erreur_ecriture = 0);

}  // namespace regression

// Taking the lock of a directory, the flock(2) that keeps the runs writing
// into it, and the plots reading it, apart: a wait that says so once it
// lasts, and that may have a limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace regression {

// Takes the lock `operation` (LOCK_EX or LOCK_SH) on `fd`, the directory
// that messages name `repertoire`. A lock still held by another process
// after a second is said once on standard error, with the processes that
// hold it where the system lists them (see detenteurs_du_verrou):
//
//   regression: waiting for the lock on "../out", held by process 1234
//
// Without `attente` it then waits as long as it takes. With it, it gives
// up once `attente` seconds have passed (0: at once, unless the lock is
// free), says so in one line instead, and returns false. True once the lock
// is held, and also where flock itself fails for another reason than
// another holder (a file system that has no locks): the caller then goes on
// without the lock, as before there was a wait.
//
// A program that words its messages otherwise passes `dire`, which is
// handed what happens ("waiting for", "gave up waiting for") and who holds
// the lock ("held by process 1234") instead.
using dire_attente = void (*)(const char *quoi, const std::string &tenu);
bool prendre_verrou(int fd, int operation, const std::string &repertoire,
                    std::optional<double> attente, dire_attente dire = nullptr);

// The processes that hold a flock on the file open at `fd`, as /proc/locks
// lists them: the process that took each lock, where it still runs, this
// one left out; nothing where /proc is not mounted, or where the file
// system's device there is not the one stat gives (btrfs subvolumes).
std::vector<long> detenteurs_du_verrou(int fd);

}  // namespace regression

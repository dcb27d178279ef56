// The body of `veltra-program wizard`: the program wizard run from a script, without its dialog.
//
//   wizard mus|spt --dates YYYY-MM-DD[,...] --times HH:MM[,...] --keys KEY[,KEY...] [KEY...] [--random]
//   wizard mus --dates ... --times ... --auto --kinds KIND[,KIND...] [--years FROM-TO] [--beats FROM-TO]
//          --length H:MM [--random]
//
// --keys appends the library tracks of those keys, in the order given, to every time of every date
// (spt: the commercials programs; mus: the music programs, next rule random with --random, else
// sequential). --auto fills every slot of the music programs with a random selection from the library
// tracks of up to five kinds (kinds not given are empty boxes, which match tracks without a kind), the
// years (default 1950-2010) and the beats (default 0-300), passing the length (at least 0:15).
// At most 100 dates and 100 times (more are refused, nothing written). Writes what it did to `out`, problems to `err`.
// Exit status: 0 done, 1 done with dates left unwritten or nothing added, 2 wrong arguments or no library.
//
// Thread: the program's main thread (it opens the library there).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace veltra::engine {
class RandomSource;
}

namespace veltra::wizard {

// `args` begin with "mus" or "spt" (a leading "wizard" is skipped). `folder` is the installation folder.
// `random` defaults to a clock-seeded source; `now` (for the seeds) defaults to the present moment.
int runWizardCommand(const QStringList& args, const QString& folder, QTextStream& out, QTextStream& err,
                     engine::RandomSource* random = nullptr, const QDateTime& now = QDateTime());

} // namespace veltra::wizard

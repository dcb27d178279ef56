// The body of `veltra-program print`: prints the music or commercials program of a date as the print
// dialog would, from a script.
//
//   print YYYY-MM-DD mus|spt [--pdf FILE] [--from YYYY-MM-DD [--to YYYY-MM-DD]] [--comment]
//
// Lays out the date's program as the editor lists it, writes print.tmp, and prints the pages on the
// system's default printer (each page a job), or into FILE with --pdf. --from and --to set the dates of
// the title as the dialog's "From" and "To" boxes; --comment prints the comment kept in logo.tmp under
// the logo. The logo is the "logo" picture of radio.ini (section "Bitmaps").
// Exit status: 0 printed, 1 not printed (no printer and no --pdf, a file or picture error), 2 wrong
// arguments. Needs a QGuiApplication (the offscreen platform will do).
//
// Thread: the program's main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace veltra::print {

// `args` begin with the date (a leading "print" is skipped); `folder` is the installation folder.
int runPrintCommand(const QStringList& args, const QString& folder, QTextStream& out, QTextStream& err);

} // namespace veltra::print

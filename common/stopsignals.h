// The stop signals of a program: SIGTERM (a shutdown of the PC, `systemctl stop`, `kill`), SIGINT (Ctrl+C in
// a terminal) and SIGHUP (the terminal closed) are turned into a Qt signal on the event loop, so that the
// program ends through its own close sequence instead of being cut off where it stands.
//
// The handler only writes the signal's number to a pipe (write() is async-signal-safe); a socket notifier
// on the pipe's other end emits stopRequested() on the GUI thread. One watcher per process.
// Thread: made and used on the GUI thread; the handler runs on whichever thread the kernel picks.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace veltra {

class StopSignals : public QObject {
    Q_OBJECT
  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override; // the default actions are put back

    // The signals watched, for the tests and the log.
    static const int kWatched[3];

  signals:
    // Once per signal received; `signalNumber` is SIGTERM, SIGINT or SIGHUP.
    void stopRequested(int signalNumber);

  private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace veltra

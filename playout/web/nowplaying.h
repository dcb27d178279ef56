// The now-playing outputs for RDS encoders and web sites: at every start of a song, commercial or jingle
// a line made from a template, written to a file (replaced atomically, so a reader never sees half a
// line) and/or sent to a UDP or TCP address, the way such encoders and sites are wired.
//
// radio.ini, section "Now Playing":
//   file                  the file to write (relative to the installation folder); empty: none
//   udp, tcp              "ADDRESS:PORT" (an IP address) to send each line to; empty: none
//   template              "{artist} - {title}" by default; {artist}, {title}, {key} and {kind} are replaced
//   template commercial   the same for commercials (e.g. the station's name alone), the template when empty
//   template jingle       the same for jingles
// When the artist is empty the separator next to it goes with it ("{artist} - {title}" gives the title).
//
// Thread: started() on the engine's thread: it only hands the line on; the file and the network are
// written on a thread of the outputs' own, so a disk or a peer that does not answer never delays the tick.
#pragma once

#include "playout/engine/engine.h"

#include <QHostAddress>
#include <QThread>
#include <optional>

namespace veltra {
class IniFile;
}

namespace veltra::web {

struct NowPlayingSettings {
    QString file;
    QString udp, tcp;
    QString line = QStringLiteral("{artist} - {title}");
    QString commercialLine, jingleLine;

    bool any() const { return !file.isEmpty() || !udp.isEmpty() || !tcp.isEmpty(); }
};

NowPlayingSettings readNowPlayingSettings(const IniFile& ini, const QString& folder);
// The line of a start under these settings.
QString nowPlayingLine(const engine::Engine::Start& start, const NowPlayingSettings& settings);

class NowPlayingWorker;

class NowPlayingOutputs {
  public:
    explicit NowPlayingOutputs(NowPlayingSettings settings);
    ~NowPlayingOutputs(); // lets the last lines go out (a connection at most 3 s), then stops the thread
    NowPlayingOutputs(const NowPlayingOutputs&) = delete;
    NowPlayingOutputs& operator=(const NowPlayingOutputs&) = delete;

    // An address that is not "IP:PORT", as a line for the operator; empty when all are usable.
    QString problem() const { return m_problem; }

    void started(const engine::Engine::Start& start);
    // The whole texts of the last start, when its texts were cut short (Engine::onTexts): its line again.
    void completed(const engine::Engine::Start& start);

  private:
    NowPlayingSettings m_settings;
    QString m_problem;
    std::optional<engine::Engine::Start> m_last; // the last start handed on
    QThread m_thread;
    NowPlayingWorker* m_worker = nullptr; // lives on m_thread
};

} // namespace veltra::web

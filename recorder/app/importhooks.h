// The recorder window's import and upkeep: what its buttons `OpB` (Shift+Ins), `FROMext`, `plhn` (Del)
// and Exit do with the import library. The window asks and tells through its prompts (the questions
// whether to delete the audio files too, whether to update the programs), shows the progress panel
// "Please wait ... Updating in progress" while the library and the schedule files change, and shows the
// library again afterwards (libraryChanged()).
//
// One hard-disk browser serves the window for its lifetime: it is made at the first insertion, its list
// is kept between showings and scanned again when it is stale (at first, and after markBrowserStale(),
// which naming a new recording file calls).
// Thread: GUI thread.
#pragma once

#include "audio/outputbackend.h"
#include "recorder/import/diskscan.h"
#include "recorder/window/trecordin.h"

#include <QDate>
#include <QPointer>
#include <functional>
#include <memory>

namespace veltra::rec {

class Tpreview;

// What the import reaches outside the window; empty members take the real thing.
struct ImportWiring {
    std::function<ScanPlan()> scanPlan;                            // the mounted volumes
    std::function<std::unique_ptr<audio::OutputBackend>()> output; // the sound card
    std::function<QDate()> today;                                  // the system's date
};

class RecorderImport {
  public:
    explicit RecorderImport(ImportWiring wiring = {});

    // `OpBClick`: the browser, then the chosen files linked to the current track (and, after New, to
    // appended tracks).
    void insertFromDisk(TRecordin& window);
    // `FROMextClick`: starts the extraction program, waits for the operator's OK, takes its file into the
    // current track.
    void insertFromExtractor(TRecordin& window);
    // Del (`deleteALL`): the two questions, then the rows, their schedule entries and on request their
    // audio files.
    void deleteTracks(TRecordin& window, const std::vector<qint32>& keys);
    // Exit (`updateALL`): the schedules of today and later dates follow the changed tracks.
    void refreshSchedules(TRecordin& window);

    // The window's browser, made at the first call.
    Tpreview& browser(TRecordin& window);
    void markBrowserStale();

    // `CreateFilename` for a track that gets audio without a file of its own: the first checked drive
    // with room, its folder "_" + kind, the next running number. Empty (after "Out of space!" or the
    // settings file's error) when none can be named.
    QString createFilename(TRecordin& window, const LibraryRow& row);

    // Sets the four hooks of `hooks` to `import`'s.
    static void install(RecorderHooks& hooks, const std::shared_ptr<RecorderImport>& import);

  private:
    ImportWiring m_wiring;
    QPointer<Tpreview> m_browser;
    bool m_stale = true;
};

} // namespace veltra::rec

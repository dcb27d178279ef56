// The music window: the songs of the zone now on the air, and the choice of the next song.
//
// At the minute a zone begins, the records of today's music program whose zone shows that hour and
// minute become the window (MUSICload); at start-up the zone that has begun last, or the first zone of
// the day, is loaded straight from the day file (ANAG). After each song the next index follows the
// song's next rule: the following entry, or a random entry that avoids songs already played and the
// artist just played (MusicArrayNo).
//
// Thread: the engine's thread.
#pragma once

#include "common/schedule.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>

namespace veltra::engine {

class RandomSource;

inline constexpr int kMusicSlots = 251;
inline constexpr int kMaxArtistDraws = 1001; // compared draws before a draw is taken as it comes

struct MusicSlot {
    qint32 key = 0;
    qint32 start = 0;
    qint32 end = 0;
    QString file;
    quint8 next = 0;
    bool played = false;
    QString artist; // characters 29 to 46 of the display line
};

class MusicWindow {
  public:
    std::array<MusicSlot, kMusicSlots> slot;
    QStringList MB; // the display lines shown in the music list, one per slot
    int count = 0;  // slots in use
    int index = 0;  // the slot the next start of a song plays
    bool restart = false;
    QString lastArtist;
    QString zone; // "HH:MM" of the block loaded; empty when none is


    // A window is loaded when slot 0 has a file.
    bool loaded() const { return !slot[0].file.isEmpty(); }

    // ResetMDATA: empties every slot and the list; count, index, restart and last artist stay.
    void ResetMDATA();

    // MUSICload: when one or more records of `music` have the zone `hhmm` ("HH:MM"), they become the
    // window (at most 251), the restart flag is set and the next index chosen. Returns whether it loaded.
    bool MUSICload(const DayArrays& music, const QString& hhmm, RandomSource& random, qint64 clockMs);

    // ANAG: from the records of today's day file, the zone that has begun last by `nowMsOfDay` (or the
    // first zone of the day when none has begun) becomes the window (at most 250). Returns whether it
    // loaded; nothing changes when the file has no record.
    bool ANAG(const QList<ScheduleRecord>& records, qint64 nowMsOfDay, RandomSource& random, qint64 clockMs);

    // MusicArrayNo: moves the current index by the next rule of the entry at it.
    void MusicArrayNo(RandomSource& random, qint64 clockMs);

    // MBClick: the clicked row is the next song.
    void MBClick(int row);

    // Follows a new version of the day's music program (another program, or the editor, changed it): the
    // block of the window's zone is taken again from `music`, so that a track removed before its turn never
    // plays and one added to the zone does. The slots keep their played flags and the next index stays on
    // the same song (or the one that followed it, when it was removed). When the zone is gone from the
    // program, or no window was loaded, the zone that has begun last is loaded as at start-up (a zone still
    // to come waits for its minute); when no zone has begun, a window whose zone is gone is emptied. `playing`, the row of the song
    // on the air (-1 none), is moved with its song (-1 when its record is gone; the song plays on).
    void follow(const DayArrays& music, qint64 nowMsOfDay, RandomSource& random, qint64 clockMs, int& playing);

  private:
    void take(int m, const ScheduleRecord& r);
};

// A block of a window taken again from a new version of its program: where each slot of the old block
// (key and file) is in the new one (-1: gone), matched in order.
QList<int> alignSlots(const QList<QPair<qint32, QString>>& before, const QList<QPair<qint32, QString>>& after);
// The index in the new block of `newCount` slots for the old `index`: the same item, or when it is gone the
// one after the nearest kept item before it, or 0.
int followIndex(const QList<int>& to, int index, int newCount);

// The zone of a record as "HH:MM".
QString zoneText(double zone);

} // namespace veltra::engine

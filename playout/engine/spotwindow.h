// The commercials window: the break due next, loaded the lead time before its zone and played
// commercial after commercial. Holds the break's slots, the current index, the release and wait flags,
// and what the status banner shows; the playing itself is the engine's (SPOTroot, SpotPlayer).
//
// Thread: the engine's thread.
#pragma once

#include "common/schedule.h"

#include <QString>
#include <QStringList>
#include <array>

namespace veltra::engine {

inline constexpr int kSpotSlots = 251;

struct SpotSlot {
    qint32 key = 0; // 0 after the last commercial of the break
    qint32 start = 0;
    qint32 end = 0;
    QString file; // empty after the last commercial of the break
    quint8 next = 0;
};

// The picture of the status banner `ima`.
enum class Banner { Logo, CommercialsTime, LastCommercial };

class SpotWindow {
  public:
    std::array<SpotSlot, kSpotSlots> slot;
    QStringList SB; // the display lines shown in the commercials list
    int index = 0;  // the slot that plays next
    bool manualStart = false;
    bool waitForSong = false;
    bool SBuEnabled = false; // the banner's release button
    Banner banner = Banner::Logo;
    QString zone; // "HH:MM" of the break loaded; empty when none is

    bool loaded() const { return !slot[0].file.isEmpty(); }

    // ResetSDATA: logo back, release flag cleared, list and slots emptied; index and wait flag stay.
    void ResetSDATA();

    // SPOTload: the records of `commercials` whose zone shows `targetHhmm` (the clock text of now plus the
    // lead time) become the window (at most 251; further ones overwrite the last slot). In manual mode the
    // release button is enabled and the commercials-time picture shown. The wait flag is set when the break
    // must wait for the playing song (`MUstop` off and a music player playing). Returns whether it loaded.
    bool SPOTload(const DayArrays& commercials, const QString& targetHhmm, bool manualMode, bool MUstop,
                  bool musicPlaying);

    // MANUALspot: releases the break (whatever the mode, loaded or not).
    void MANUALspot();

    // SBClick: the clicked row plays next.
    void SBClick(int row);

    // Follows a new version of the day's commercials program: the loaded break is taken again from
    // `commercials`, so that a commercial removed before its turn never plays and one added to the break
    // does; the commercials already started stay started (the next one is the one after the last of them
    // still in the break). A break whose zone is gone from the program is emptied (the one on the air plays
    // on). `playing`, the row on the air (-1 none), moves with its commercial. Nothing when no break is
    // loaded.
    void follow(const DayArrays& commercials, int& playing);
};

} // namespace veltra::engine

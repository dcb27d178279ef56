// A realistic week rehearsed on the virtual clock (counting time, nothing decoded): the play log shows
// every scheduled break played within its minute, music in every hour, and memory stays flat.
#include "station.h"

#include <cstdio>

#include <QFile>
#include <set>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

qint64 residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4 : 0; // pages of 4 KB
}

} // namespace

TEST(Week, EveryBreakInItsMinuteMusicEveryHourMemoryFlat) {
    Station s;
    const char* artists[] = {"North", "South", "East", "West"};
    for (int k = 1; k <= 12; ++k)
        s.track(k, 40 + 2 * k, 200 + 30 * k, QString::fromLatin1(artists[k % 4]));
    for (int k = 21; k <= 24; ++k)
        s.track(k, 5, 1000 + 50 * k);
    engine::JingleList jingles;
    for (int k = 0; k < 10; ++k) {
        s.track(31 + k, 2, 1500);
        jingles[std::size_t(k)] = {31 + k, QStringLiteral("J%1").arg(k), 0, 2000,
                                   s.record(31 + k, 0, 0).file};
    }
    const QDate monday(2027, 1, 4);
    for (int d = 0; d < 7; ++d) {
        QList<ScheduleRecord> music, breaks;
        for (int h = 0; h < 24; ++h) {
            for (int k = 1; k <= 12; ++k)
                music.append(s.record(k, h, 0, 1));
            breaks.append(s.record(21 + h % 4, h, 30));
            breaks.append(s.record(21 + (h + 1) % 4, h, 30));
        }
        s.dayFile(monday.addDays(d), DayKind::Music, music);
        s.dayFile(monday.addDays(d), DayKind::Commercials, breaks);
    }
    PlayoutSettings settings;
    settings.AllA = true;
    settings.autoJingle[0] = {true, QStringLiteral("10")};
    settings.autoJingle[1] = {true, QStringLiteral("50")};
    settings.FROMtr = QStringLiteral("0");
    settings.TOtr = QStringLiteral("9");
    VirtualStation& v = s.start(QDateTime(monday, QTime(0, 0)), settings);
    v.setDry(true);
    v.captureAudio(false);
    v.engine().setJingleList(jingles);
    // The test's own record of the starts must not count as the station's growth: room for the week is
    // taken now, and the titles are not kept.
    s.starts.reserve(40000);
    v.engine().onStart = [&s](const Engine::Start& st) { s.starts.append({st.at, st.kind, st.key, {}}); };

    v.runUntil(QDateTime(monday.addDays(1), QTime(0, 0)));
    const qint64 afterDay1 = residentKb();
    v.runUntil(QDateTime(monday.addDays(7), QTime(0, 0)));
    const qint64 afterDay7 = residentKb();
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed memory in quarantine: resident size says nothing there.
    static_cast<void>(afterDay1);
    static_cast<void>(afterDay7);
#else
    std::printf("resident after day 1: %lld KB, after day 7: %lld KB\n", afterDay1, afterDay7);
    EXPECT_LT(afterDay7 - afterDay1, 2048)
        << "memory grew from " << afterDay1 << " KB to " << afterDay7 << " KB";
#endif

    std::set<QString> breakMinutes, songHours;
    int jingleCount = 0;
    for (const Engine::Start& st : s.starts) {
        if (st.at.date >= monday.addDays(7)) continue; // the first tick of the next week
        const QString hour = st.at.date.toString(Qt::ISODate) + QStringLiteral(" %1").arg(st.at.hour());
        if (st.kind == kCommercial && st.at.minute() == 30) breakMinutes.insert(hour);
        if (st.kind == kSong) songHours.insert(hour);
        if (st.kind == kJingle) ++jingleCount;
        ASSERT_GE(st.at.date, monday);
    }
    EXPECT_EQ(breakMinutes.size(), std::size_t(7 * 24)) << "every break's first commercial in its minute";
    EXPECT_EQ(songHours.size(), std::size_t(7 * 24)) << "no hour without a song";
    EXPECT_GE(jingleCount, 7 * 24 * 2 - 2);

    // The play log holds every start, in order of play.
    ASSERT_EQ(v.engine().flushPlayLog(std::chrono::seconds(60)), 0);
    const auto log = readHistoryFile(s.historyPath());
    ASSERT_TRUE(log);
    ASSERT_EQ(log->records.size(), s.starts.size());
    for (qsizetype i = 0; i < log->records.size(); ++i) {
        ASSERT_EQ(log->records[i].Aa, s.starts[i].key) << i;
        ASSERT_EQ(log->records[i].msOfDay(), s.starts[i].at.msOfDay) << i;
    }
}

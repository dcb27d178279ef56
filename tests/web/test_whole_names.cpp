// The whole titles and customers' names of the status page: the cache's look-ups in a real SQLite library
// (a name of 30 characters in Greek and in Latin letters, one of exactly 18, a key that is gone, a row
// renamed since the line was written), and the page's list of what is due, which shows the line's cut
// name until the cache knows the whole one.
#include "common/library.h"
#include "common/librarylookup.h"
#include "common/schedule.h"
#include "engine/station.h"
#include "playout/web/airwatch.h"
#include "playout/web/api.h"
#include "playout/web/wholenames.h"
#include "support/tempdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace veltra;
using namespace veltra::web;

namespace {

constexpr std::chrono::seconds kSettle{20};

// The texts a program line holds of a row: 28 characters of the title, 18 of the artist or customer.
PlayTexts lineTexts(const LibraryRow& row) {
    const QString line = displayLine(row.Title, row.Artist, row.Kind);
    return {line.left(28), line.mid(28, 18)};
}

} // namespace

TEST(WholeNames, TheRowsWholeTextsWhereTheLinesAreCutsOfThem) {
    veltra::test::TempFolder dir;
    const QString file = dir.file(QStringLiteral("library.sqlite"));
    struct Case {
        const char* name;
        QString title, artist;
        bool gone = false;    // the row is deleted after the line was written
        QString renamed = {}; // the row's artist changed after the line was written
        QString wantTitle, wantArtist;
    };
    const QString greek = QStringLiteral("ΑΦΟΙ ΠΑΠΑΔΟΠΟΥΛΟΙ ΑΡΤΟΠΟΙΙΑ ΑΕ");    // 30 characters
    const QString latin = QStringLiteral("Papadopoulos Brothers Bakery S");    // 30
    const QString eighteen = QStringLiteral("Exactly Eighteen C");             // 18
    const QString longTitle = QStringLiteral("Χειμωνιάτικες Προσφορές Τώρα!"); // 29
    ASSERT_EQ(greek.size(), kArtistSize);
    ASSERT_EQ(latin.size(), kArtistSize);
    ASSERT_EQ(eighteen.size(), 18);
    std::vector<Case> cases = {
        {"a Greek customer of 30 characters",
         QStringLiteral("Spot"),
         greek,
         false,
         {},
         QStringLiteral("Spot"),
         greek},
        {"a Latin customer of 30 characters and a title of 29",
         longTitle,
         latin,
         false,
         {},
         longTitle,
         latin},
        {"a customer of exactly 18 characters",
         QStringLiteral("Spot"),
         eighteen,
         false,
         {},
         QStringLiteral("Spot"),
         eighteen},
        {"a key no longer in the library",
         QStringLiteral("Spot"),
         greek,
         true,
         {},
         QStringLiteral("Spot"),
         greek.left(18).trimmed()},
        {"a row renamed since", QStringLiteral("Spot"), latin, false,
         QStringLiteral("Another Customer Altogether"), QStringLiteral("Spot"), latin.left(18)},
    };
    std::vector<std::pair<qint32, PlayTexts>> lines;
    {
        LibraryDatabase db(LibraryLocation::sqlite(file));
        for (const Case& c : cases) {
            LibraryRow row;
            row.Title = c.title;
            row.Artist = c.artist;
            row.Kind = QStringLiteral("Spot");
            row.Aa = db.append(row);
            lines.emplace_back(row.Aa, lineTexts(row));
            if (c.gone) db.remove(row.Aa);
            if (!c.renamed.isEmpty()) {
                row.Artist = c.renamed;
                ASSERT_TRUE(db.update(row));
            }
        }
    }
    WholeNames names(libraryLookup(LibraryLocation::sqlite(file)));
    // At first the lines' own texts: nothing waits on the library.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const PlayTexts t = names.complete(lines[i].first, lines[i].second);
        EXPECT_EQ(t.title, lines[i].second.title.trimmed());
        EXPECT_EQ(t.artist, lines[i].second.artist.trimmed());
    }
    ASSERT_TRUE(names.settle(kSettle));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const PlayTexts t = names.complete(lines[i].first, lines[i].second);
        EXPECT_EQ(t.title, cases[i].wantTitle);
        EXPECT_EQ(t.artist, cases[i].wantArtist);
    }
}

// A library that cannot be read leaves the lines' texts, and the cache still answers at once.
TEST(WholeNames, AFailingLibraryLeavesTheLinesTexts) {
    WholeNames names([]() -> LibraryLookup { throw LibraryError("no library"); });
    const PlayTexts line{QStringLiteral("Spot"), QStringLiteral("Papadopoulos Brot")};
    EXPECT_EQ(names.complete(5, line).artist, line.artist);
    ASSERT_TRUE(names.settle(kSettle));
    EXPECT_EQ(names.complete(5, line).artist, line.artist);
}

// The page's list of what is due: a break whose customer's name is longer than its line holds shows the
// line's 18 characters in the first snapshot and the whole name once the cache has looked the key up.
TEST(WholeNames, ThePagesListShowsTheWholeCustomerOnceKnown) {
    using namespace veltra::engine;
    using namespace veltra::engine::test;
    const QString customer = QStringLiteral("ΑΦΟΙ ΠΑΠΑΔΟΠΟΥΛΟΙ ΑΡΤΟΠΟΙΙΑ ΑΕ");
    Station s;
    s.track(1, 600, 440);
    s.track(21, 10, 1000, customer);
    s.track(22, 10, 1200, QStringLiteral("Short Customer"));
    const QDate day(2026, 12, 14);
    s.dayFile(day, DayKind::Music, {s.record(1, 9, 58)});
    s.dayFile(day, DayKind::Commercials, {s.record(21, 10, 5), s.record(22, 10, 5)});
    PlayoutSettings settings;
    settings.silenceDetector = false;
    VirtualStation& v = s.start(at(9, 59, 0), settings);
    AirWatch watch(v.engine());
    // The station's own look-up stands in for the library here; the cache's reading of a real one is
    // tested above.
    WholeNames names([&s] { return s.library(); });
    watch.setWholeNames(&names);
    v.run(1000);

    const auto commercials = [&] {
        QStringList out;
        for (const WebItem& item : watch.take().ahead)
            if (item.kind == 1) out << QStringLiteral("%1 %2").arg(item.key).arg(item.artist);
        return out;
    };
    EXPECT_EQ(commercials(), (QStringList{QStringLiteral("21 ") + customer.left(18).trimmed(),
                                          QStringLiteral("22 Short Customer")}));
    ASSERT_TRUE(names.settle(kSettle));
    EXPECT_EQ(commercials(),
              (QStringList{QStringLiteral("21 ") + customer, QStringLiteral("22 Short Customer")}));
    // The API's answers carry it: /api/next's items and /api/now's next commercial.
    SnapshotBox box;
    box.publish(watch.take());
    Api api(box, s.historyPath(), QByteArray(), [&v] { return v.engine().now().toDateTime(); });
    const auto answer = [&](const QByteArray& target) {
        const HttpAnswer a = api.answer(HttpRequest{"GET", target, {}});
        EXPECT_EQ(a.status, 200) << a.body.constData();
        return QJsonDocument::fromJson(a.body).object();
    };
    QStringList due;
    for (const QJsonValue& item : answer("/api/next?minutes=60").value(QStringLiteral("items")).toArray())
        if (item.toObject().value(QStringLiteral("key")).toInt() == 21)
            due << item.toObject().value(QStringLiteral("artist")).toString();
    EXPECT_EQ(due, QStringList{customer});
    const QJsonObject now = answer("/api/now");
    EXPECT_EQ(now.value(QStringLiteral("next"))
                  .toObject()
                  .value(QStringLiteral("commercial"))
                  .toObject()
                  .value(QStringLiteral("artist"))
                  .toString(),
              customer);
}

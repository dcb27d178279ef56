// The hard-disk browser: the scan of a folder of the test's own on the worker thread, the list's order
// and sorting, search, deletion, the stale flag, a file that cannot be played, and what it yields.
// With VELTRA_SCREENSHOTS set to a folder, the dialog is saved there as a picture.
#include "audio/outputbackend.h"
#include "recorder/import/tpreview.h"
#include "recorder_import/importfixture.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <utime.h>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

// Four WAV files in two sub-folders and at the top level, each with its own modification time, so
// ordering by date differs from the scan order.
class Browser : public ::testing::Test {
  protected:
    void SetUp() override {
        add(QStringLiteral("Rebetiko/Tsitsanis - Synnefiasmeni Kyriaki.wav"),
            QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
        add(QStringLiteral("Rebetiko/Vamvakaris - Frangosyriani.mp3"),
            QDateTime(QDate(2019, 1, 2), QTime(9, 30)));
        add(QStringLiteral("Laiko/Kazantzidis - Ximeroni.wav"),
            QDateTime(QDate(2021, 7, 3), QTime(23, 59, 1)));
        add(QStringLiteral("jingle.wav"), QDateTime(QDate(2025, 12, 24), QTime(8, 0)));
        // The scan plan lists only the temporary folder, and a null audio backend is used so
        // playback needs no sound device.
        browser = std::make_unique<Tpreview>(
            [this] {
                return ScanPlan{{dir.path()}, {}};
            },
            audio::makeNullBackend());
        // Questions are recorded and answered from the answers queue; once the queue is empty
        // every answer is No.
        browser->ask = [this](const QString& q) {
            questions.append(q);
            return answers.isEmpty() ? false : answers.takeFirst();
        };
        browser->tell = [this](const QString& n) { notices.append(n); };
    }
    // Sets both the access and the modification time to when, so the dates the browser shows are
    // fixed by the test.
    void add(const QString& name, const QDateTime& when) {
        const QString path = dir.file(name);
        test::writeAll(path, test::wavBytes(200));
        const utimbuf t{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
        ::utime(QFile::encodeName(path).constData(), &t);
    }
    // Pumps events in 20 ms slices until the scan has finished and at least one line is shown, or
    // 10 seconds have passed, then runs one more pass to deliver any pending events.
    void showAndWait() {
        browser->show();
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        } while ((browser->scanning() || browser->shownLines().isEmpty()) && t.elapsed() < 10000);
        QApplication::processEvents();
    }
    // Drops the folder path and its slash from each line's path, leaving names relative to the
    // folder, such as "Laiko/Kazantzidis - Ximeroni.wav".
    QStringList names() const {
        QStringList out;
        for (const QString& line : browser->shownLines())
            out.append(pathOfLine(line).mid(dir.path().size() + 1));
        return out;
    }
    void screenshot(const char* name) {
        const QByteArray folder = qgetenv("VELTRA_SCREENSHOTS");
        if (!folder.isEmpty())
            browser->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
    }

    TempFolder dir;
    std::unique_ptr<Tpreview> browser;
    QStringList questions, notices;
    QList<bool> answers;
};

TEST_F(Browser, ScansOnAWorkerThreadAndSortsByDateOrDirectory) {
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Hard disk/s contents"));
    browser->show();
    // Waits until the scan is under way so the screenshot shows the dialog while it is scanning.
    while (!browser->scanning())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    screenshot("tpreview-scanning.png");
    showAndWait();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Laiko/Kazantzidis - Ximeroni.wav"),
                                    QStringLiteral("Rebetiko/Tsitsanis - Synnefiasmeni Kyriaki.wav"),
                                    QStringLiteral("jingle.wav"),
                                    QStringLiteral("Rebetiko/Vamvakaris - Frangosyriani.mp3")}));
    // A line starts with the date as yyyyMMdd, two spaces and the time, while the list's first
    // column shows the same date as dd/MM/yyyy.
    EXPECT_EQ(browser->shownLines().first().left(18), QStringLiteral("20210703  23:59:01"));
    auto* list = browser->findChild<QTreeView*>(QStringLiteral("ListBox1"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->model()->data(list->model()->index(0, 0)).toString(), QStringLiteral("03/07/2021"));
    screenshot("tpreview-scan-order.png");

    // Sorted by date, oldest first: 2019, 2021, 2024, then 2025.
    browser->sortByDate();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Rebetiko/Vamvakaris - Frangosyriani.mp3"),
                                    QStringLiteral("Laiko/Kazantzidis - Ximeroni.wav"),
                                    QStringLiteral("Rebetiko/Tsitsanis - Synnefiasmeni Kyriaki.wav"),
                                    QStringLiteral("jingle.wav")}));
    browser->sortByScanOrder();
    EXPECT_EQ(names().first(), QStringLiteral("Laiko/Kazantzidis - Ximeroni.wav"));

    // several lines chosen: their paths in list order, whatever the order of the clicks
    browser->selectLines({3, 0});
    EXPECT_EQ(browser->selection(),
              (QStringList{dir.file(QStringLiteral("Laiko/Kazantzidis - Ximeroni.wav")),
                           dir.file(QStringLiteral("Rebetiko/Vamvakaris - Frangosyriani.mp3"))}));
    screenshot("tpreview-selected.png");
}

TEST_F(Browser, SearchAsksAtEveryMatchAndEndsOnNo) {
    showAndWait();
    // Enough Yes answers that the queue never runs dry; "kyriaki" matches "Kyriaki", so the search
    // ignores case, and after the last match it reports its end.
    answers = QList<bool>(1000, true);
    browser->search(QStringLiteral("kyriaki"));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("End of search!")});
    questions.clear();
    notices.clear();
    answers = QList<bool>(10, true);
    browser->search(QStringLiteral("ximeroni.wav")); // a text that occurs once...
    EXPECT_EQ(questions.size(), 1);
    questions.clear();
    answers = QList<bool>(1000, true);
    // A question is asked for every occurrence, not for every line, so the expected count is the
    // number of E's in all shown lines once uppercased.
    browser->search(QStringLiteral("e")); // "Rebetiko" and "Synnefiasmeni": every place asks
    const int es = int(browser->shownLines().join(QString()).toUpper().count(QLatin1Char('E')));
    EXPECT_EQ(questions.size(), es);

    questions.clear();
    answers = {true, false};
    browser->search(QStringLiteral("rebetiko")); // two lines match; No at the second ends it there
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(browser->selection(),
              QStringList{dir.file(QStringLiteral("Rebetiko/Vamvakaris - Frangosyriani.mp3"))});

    questions.clear();
    answers = {};
    // An empty answer queue means No, so the search stops at its first match and leaves one line
    // chosen.
    browser->search(QString()); // an empty text matches at once
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(browser->selection().size(), 1);
}

TEST_F(Browser, DeletingAsksFirstAndRemovesOnlyTheChosenFiles) {
    showAndWait();
    // With nothing chosen, deleting asks no question, so the queued Yes goes unused and all 4
    // lines stay.
    browser->selectLines({});
    answers = {true};
    browser->deleteSelected(); // nothing chosen: nothing deleted
    EXPECT_EQ(browser->shownLines().size(), 4);

    browser->selectLines({1});
    const QString chosen = browser->selection().first();
    // No to "Are you sure?" keeps the file on disk.
    answers = {false};
    browser->deleteSelected();
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(questions.last(), QStringLiteral("Are you sure?"));

    answers = {true};
    browser->deleteSelected();
    EXPECT_FALSE(QFile::exists(chosen));
    EXPECT_EQ(browser->shownLines().size(), 3);
    EXPECT_FALSE(browser->shownLines().join(QLatin1Char('\n')).contains(chosen));
    EXPECT_EQ(browser->selection().size(), 1); // the cursor back on its line number
}

TEST_F(Browser, TheListIsKeptUntilItIsMarkedStale) {
    showAndWait();
    browser->hide();
    // The file is added while the dialog is hidden; showing it again must not start a new scan.
    add(QStringLiteral("new/recording.wav"), QDateTime::currentDateTime());
    browser->show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(browser->shownLines().size(), 4); // the old list, at once
    browser->hide();
    // Only after markStale does the next show scan again; showAndWait can return as soon as the
    // old 4 lines are shown, so the loop below waits for the fifth.
    browser->markStale(); // a recording file was named
    showAndWait();
    QElapsedTimer t;
    t.start();
    while (browser->shownLines().size() != 5 && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(browser->shownLines().size(), 5);
}

TEST_F(Browser, AFileThatCannotBePlayedIsSaid) {
    // A file named .wav that holds only a few bytes of text is still listed, but playing it fails
    // and the operator is told why.
    test::writeAll(dir.file(QStringLiteral("zz/broken.wav")), "RIFF but nothing else");
    showAndWait();
    const int row = int(names().indexOf(QStringLiteral("zz/broken.wav")));
    ASSERT_GE(row, 0);
    EXPECT_FALSE(browser->playLine(row));
    EXPECT_EQ(notices, QStringList{QStringLiteral("The selected audio file cannot be played!")});
    EXPECT_TRUE(browser->playLine(int(names().indexOf(QStringLiteral("jingle.wav")))));
}

TEST_F(Browser, TheChosenFilesGoIntoTheLibraryThroughTheImportCore) {
    // The library lives in its own sub-folder, and one fresh row is added first, as if the
    // operator had pressed New.
    LibraryDatabase library(dir.file(QStringLiteral("installation")));
    LibraryRow fresh; // as New leaves it
    fresh.Kind = QStringLiteral("Laiko");
    fresh.Year = 2026;
    fresh.Aa = library.append(fresh);
    ImportContext context;
    context.fallbackKind = QStringLiteral("Laiko");
    context.currentYear = 2026;

    // the operator waits for the list, picks two lines and leaves with the accept button
    QTimer operatorHand;
    operatorHand.setInterval(20);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (!browser->isVisible() || browser->scanning() || browser->shownLines().isEmpty()) return;
        operatorHand.stop();
        browser->selectLines({0, 1});
        browser->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
    });
    operatorHand.start();
    const auto result = insertFromDisk(nullptr, *browser, library, fresh, true, context);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->keys.size(), 2);
    // The first chosen file fills the fresh row already in the library, and the second gets a new
    // row, so there are 2 rows in all.
    EXPECT_EQ(result->keys[0], fresh.Aa);
    const auto first = library.row(result->keys[0]);
    EXPECT_EQ(first->Filename, dir.file(QStringLiteral("Laiko/Kazantzidis - Ximeroni.wav")));
    EXPECT_EQ(first->Artist, QStringLiteral("Kazantzidis"));
    EXPECT_EQ(first->Title, QStringLiteral("Ximeroni"));
    EXPECT_EQ(library.row(result->keys[1])->Title, QStringLiteral("Synnefiasmeni Kyriaki"));

    // cancelled: nothing
    QTimer::singleShot(100, browser.get(), [this] { browser->findChild<QToolButton*>(QStringLiteral("SpeedButton4"))->click(); });
    EXPECT_FALSE(insertFromDisk(nullptr, *browser, library, fresh, true, context));
    EXPECT_EQ(library.rowCount(), 2);
}

} // namespace

// The operator's manual: every page has a title, every link between pages leads to a page (and to a
// place in it) that is there, every page can be reached from the contents, no page sends the operator
// to the network, and the pages are beside the programs that show them.
#include "manual/helpwindow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <set>

namespace veltra::manual {
namespace {

// The folder that holds the manual's source pages, given by the build.
const QString kPages = QStringLiteral(VELTRA_MANUAL_PAGES);

// A page that cannot be read gives an empty string, so its title check fails and it has no links.
QString readPage(const QString& name) {
    QFile f(QDir(kPages).filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Only .html files are counted, sorted by name.
QStringList pages() {
    return QDir(kPages).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

// Collects every double-quoted href value in order; single-quoted links are not seen.
QStringList links(const QString& html) {
    QStringList out;
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    for (auto it = href.globalMatch(html); it.hasNext();)
        out.append(it.next().captured(1));
    return out;
}

// A place is found by plain text search for its name attribute.
bool hasPlace(const QString& html, const QString& place) {
    return html.contains(QStringLiteral("name=\"%1\"").arg(place));
}

// A link with a colon, such as one with a scheme, fails the check. A link that is only "#place"
// points into its own page.
TEST(Manual, EveryLinkLeadsToAPageAndAPlaceThatAreThere) {
    ASSERT_GE(pages().size(), 10);
    for (const QString& page : pages()) {
        SCOPED_TRACE(page.toStdString());
        const QString html = readPage(page);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<title>[^<]+</title>")).match(html).hasMatch());
        for (const QString& link : links(html)) {
            SCOPED_TRACE(link.toStdString());
            EXPECT_FALSE(link.contains(QLatin1Char(':'))) << "a page of the manual leaves the program";
            const QString file = link.section(QLatin1Char('#'), 0, 0);
            const QString place = link.section(QLatin1Char('#'), 1);
            const QString target = file.isEmpty() ? page : file;
            ASSERT_TRUE(pages().contains(target));
            if (!place.isEmpty()) {
                EXPECT_TRUE(hasPlace(readPage(target), place));
            }
        }
    }
}

// A breadth-first walk from index.html. Inserting into the set reports whether a page is new, so
// each page is read once, and links inside the same page are skipped.
TEST(Manual, EveryPageIsReachedFromTheContents) {
    std::set<QString> reached{QStringLiteral("index.html")};
    QStringList todo{QStringLiteral("index.html")};
    while (!todo.isEmpty()) {
        const QString page = todo.takeFirst();
        for (const QString& link : links(readPage(page))) {
            const QString file = link.section(QLatin1Char('#'), 0, 0);
            if (!file.isEmpty() && reached.insert(file).second) todo.append(file);
        }
    }
    for (const QString& page : pages())
        EXPECT_TRUE(reached.count(page)) << page.toStdString();
}

// The window reports the page with its place, and after going back it shows the first page again.
TEST(Manual, TheHelpWindowShowsAPageAndFollowsItsLinks) {
    HelpWindow window(kPages);
    window.showPage(QStringLiteral("playout.html#keys"));
    EXPECT_EQ(window.currentPage(), QStringLiteral("playout.html#keys"));
    EXPECT_EQ(window.browser()->documentTitle(), QStringLiteral("The on-air window"));
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("mix now into the next song")));
    // A link of the page, as a click follows it.
    window.browser()->setSource(QUrl(QStringLiteral("silence.html")));
    EXPECT_EQ(window.currentPage(), QStringLiteral("silence.html"));
    EXPECT_EQ(window.browser()->documentTitle(), QStringLiteral("When the air goes silent"));
    window.browser()->backward();
    EXPECT_EQ(window.currentPage().section(QLatin1Char('#'), 0, 0), QStringLiteral("playout.html"));
    // A page that is not installed is said in the window.
    window.showPage(QStringLiteral("nothing.html"));
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("not installed")));
}

// The pages beside each program are compared with the sources by file size only.
TEST(Manual, ThePagesAreBesideThePrograms) {
    for (const QString& folder : {QStringLiteral(VELTRA_PLAYOUT_DIR), QStringLiteral(VELTRA_HISTORY_DIR),
                                  QStringLiteral(VELTRA_RECORDER_DIR)}) {
        SCOPED_TRACE(folder.toStdString());
        const QDir beside(folder + QStringLiteral("/manual"));
        for (const QString& page : pages())
            EXPECT_EQ(QFile(beside.filePath(page)).size(), QFile(QDir(kPages).filePath(page)).size())
                << page.toStdString();
    }
}

} // namespace
} // namespace veltra::manual

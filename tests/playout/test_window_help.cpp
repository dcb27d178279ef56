// Help inside playout: F1 opens the on-line help, whose links open the manual's pages in the help window
// (no browser, no network); F1 in each dialog opens that dialog's page. Every page named by the program
// is in the installed manual.
#include "manual/helpwindow.h"
#include "playout/window/extmix.h"
#include "playout/window/infodialogs.h"
#include "playout/window/producers.h"
#include "playout/window/settingsdialogs.h"
#include "windowfixture.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

namespace veltra::playout::test {
namespace {

TEST(Help, LinksAndF1OpenTheManualsPagesInsideTheProgram) {
    WindowStation s;
    s.standard();
    Tmainform& form = s.open(at(10, 1));
    const QString folder = manual::manualFolder();
    ASSERT_FALSE(folder.isEmpty()) << "the manual is not beside the program";

    // The on-line help's six links, each to a page of the manual that is there.
    ASSERT_EQ(OnlineHelp::links().size(), 6);
    for (const auto& [text, page] : OnlineHelp::links())
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(page))) << page.toStdString();

    // F1: the on-line help; its second link: the on-air window's page, in the help window.
    QTimer::singleShot(0, [&] {
        auto* help = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->windowTitle(), QStringLiteral("On-Line Help"));
        help->findChild<QPushButton*>(QStringLiteral("HyperLink2"))->click();
    });
    form.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    manual::HelpWindow* window = manual::helpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentPage(), QStringLiteral("playout.html"));
    EXPECT_EQ(window->browser()->documentTitle(), QStringLiteral("The on-air window"));
    QDir().mkpath(QStringLiteral(VELTRA_TEST_BIN "/playout-screens"));
    window->grab().save(QStringLiteral(VELTRA_TEST_BIN "/playout-screens/help-window.png"));
    window->close();

    // F1 in each dialog: its own page.
    const std::pair<QWidget*, const char*> dialogs[] = {
        {&form.settingsDialog(), "settings.html"},   {&form.timerDialog(), "timer.html"},
        {&form.cardDialog(), "soundcard.html"},      {&form.liveDialog(), "liveinput.html"},
        {&form.producersDialog(), "producers.html"}, {&form.aboutBox(), "about.html"}};
    for (const auto& [dialog, page] : dialogs) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QString::fromLatin1(page))));
        dialog->show();
        QTest::keyClick(dialog, Qt::Key_F1);
        window = manual::helpWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->currentPage(), QString::fromLatin1(page));
        // Over the dialog, so that it can be used while the dialog is open.
        EXPECT_EQ(window->parentWidget(), dialog);
        window->close();
        dialog->hide();
    }
}

} // namespace
} // namespace veltra::playout::test

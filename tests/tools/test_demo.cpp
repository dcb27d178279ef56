// The newcomer's first hour: the demonstration installation that `scripts/demo.sh` makes prints a program at
// once, with the station's logo at the head of the page, from the folder named as the README names it
// (relative to where the command is typed).
#include "support/tempdir.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString tool(const char* name) {
    return QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/tools/") + QString::fromLatin1(name);
}

// Runs a program in `folder`; its exit status, -1 when it did not end.
int run(const QString& program, const QStringList& args, const QString& folder, QString* err = nullptr) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(Demonstration, PrintsAProgramAtOnceWithTheStationsLogo) {
    veltra::test::TempFolder dir;
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    ASSERT_EQ(run(tool("veltra-demo"), {QStringLiteral("demo"), QStringLiteral("--days"), QStringLiteral("1")},
                  dir.path()),
              0);
    EXPECT_FALSE(QImage(dir.file(QStringLiteral("demo/images/kvr.bmp"))).isNull());

    QString err;
    ASSERT_EQ(run(tool("veltra-program"),
                  {QStringLiteral("--folder"), QStringLiteral("demo"), QStringLiteral("print"), today,
                   QStringLiteral("mus"), QStringLiteral("--pdf"), QStringLiteral("program.pdf")},
                  dir.path(), &err),
              0)
        << err.toStdString();
    // The head of the first page: the logo's navy where the logo stands (its upper left quarter).
    ASSERT_EQ(run(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"), QStringLiteral("1"),
                   QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("program.pdf"),
                   QStringLiteral("page")},
                  dir.path()),
              0);
    const QImage page(dir.file(QStringLiteral("page-1.png")));
    ASSERT_FALSE(page.isNull());
    int navy = 0;
    for (int y = page.height() * 24 / 1000; y < page.height() * 50 / 1000; ++y)
        for (int x = page.width() * 60 / 1000; x < page.width() * 150 / 1000; ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.blue() > 60 && c.red() < 40 && c.green() < 60) ++navy;
        }
    EXPECT_GT(navy, 50) << "no logo at the head of the page";
}

} // namespace

// The pictures of the playout window (the station logo, the commercials-time and last-commercial
// indicators): a picture file is shown, and a FIFO, a folder or a missing file in its place gives the
// text picture and a reason at once, so start-up never waits on a picture path.
#include "playout/window/looks.h"
#include "support/nowait.h"
#include "support/tempdir.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace veltra::playout;
using veltra::test::TempFolder;

TEST(Pictures, AFileIsShownAndAnythingElseGivesTheTextPictureAtOnce) {
    TempFolder tmp;
    const QString bmp = tmp.file(QStringLiteral("kvr.bmp"));
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(bmp, "BMP"));
    const QString fifo = tmp.file(QStringLiteral("fifo.bmp"));
    veltra::test::makeFifo(fifo);
    QDir().mkpath(tmp.file(QStringLiteral("folder.bmp")));

    struct Case {
        QString path;
        const char* reason; // empty: the picture itself
    };
    const Case cases[] = {
        {bmp, ""},
        {fifo, "not a regular file"},
        {tmp.file(QStringLiteral("folder.bmp")), "not a regular file"},
        {tmp.file(QStringLiteral("missing.bmp")), "does not exist"},
    };
    veltra::test::NoWaitGuard guard({fifo});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        const QImage shown = pictureOrText(c.path, QStringLiteral("LOGO"), QSize(120, 60), &error).toImage();
        if (*c.reason == '\0') {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(shown.size(), QSize(40, 20));
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red));
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
            EXPECT_EQ(shown.size(), QSize(120, 60)); // the text picture
        }
    }
    EXPECT_FALSE(guard.finish()) << "a picture load waited on the FIFO";
}

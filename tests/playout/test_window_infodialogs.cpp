// Small things an operator reads: the about box shows every value whole, however long the system's
// name; the picture dialog offers only the picture formats this system loads; the sound-card list starts
// with the name the system gives its default output.
#include "playout/window/infodialogs.h"
#include "playout/window/looks.h"
#include "playout/window/prompts.h"
#include "playout/window/settingsdialogs.h"
#include "support/tempdir.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace veltra::playout {
namespace {

TEST(AboutBox, ShowsEveryValueWhole) {
    const QString names[] = {
        QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
        QStringLiteral("Ubuntu 24.04.1 LTS (Noble Numbat), Studio edition of the Community Radio Network"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        SystemFacts facts;
        facts.version = QStringLiteral("1.0.0");
        facts.userName = QStringLiteral("Studio operator of the morning show");
        facts.company = name;
        facts.processor = QStringLiteral("GenuineIntel");
        facts.memoryKb = 16318464;
        AboutBox box(facts);
        box.show();
        int checked = 0;
        // Each non-empty label is measured with its own font in a box as wide as its contents and
        // 10000 pixels high, so the returned height is what the text needs; word wrap is passed
        // only for labels that wrap, which means a single-line label must fit its width on one
        // line.
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            const QRect room = label->contentsRect();
            const QRect needed =
                QFontMetrics(label->font())
                    .boundingRect(QRect(0, 0, room.width(), 10000),
                                  (label->wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft, label->text());
            EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
            EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
            EXPECT_TRUE(box.rect().contains(label->geometry())) << label->text().toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 10); // five names and five values
        QDir().mkpath(QStringLiteral(VELTRA_TEST_BIN "/playout-screens"));
        // The file name carries the company name's length, so each case keeps its own picture: the
        // first name has 30 characters and gives about-30.png.
        box.grab().save(QStringLiteral(VELTRA_TEST_BIN "/playout-screens/about-%1.png").arg(name.size()));
        // No value runs into another.
        const QList<QLabel*> labels = box.findChildren<QLabel*>();
        // Every pair of non-empty labels is compared in both orders; labels with empty text are
        // skipped because they show nothing.
        for (QLabel* a : labels) {
            for (QLabel* b : labels) {
                if (a == b || a->text().isEmpty() || b->text().isEmpty()) continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->text().toStdString() << " / " << b->text().toStdString();
            }
        }
    }
}

TEST(PictureDialog, OffersOnlyFormatsThisSystemLoads) {
    const QString filter = pictureFilter();
    QStringList offered;
    // Captures the extension after each "*." in the filter; only lowercase letters and digits
    // match, so uppercase entries would not be counted as offered.
    const QRegularExpression pattern(QStringLiteral("\\*\\.([a-z0-9]+)"));
    for (auto it = pattern.globalMatch(filter); it.hasNext();)
        offered.append(it.next().captured(1));
    offered.removeDuplicates();
    QStringList loadable;
    // Reader formats are lowercased to match the filter's form, then duplicates are removed
    // because lowering can make two entries equal.
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        loadable.append(QString::fromLatin1(f).toLower());
    loadable.removeDuplicates();
    // Both lists are sorted so that the order of the filter does not matter, only which formats it
    // offers.
    offered.sort();
    loadable.sort();
    EXPECT_EQ(offered, loadable) << filter.toStdString();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("All pictures (")));
    EXPECT_TRUE(offered.contains(QStringLiteral("bmp")));
    // A picture saved in each offered format this system also writes is shown as the picture.
    veltra::test::TempFolder tmp;
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const QString& format : offered) {
        // Formats this system reads but cannot write, or fails to save, are skipped, so only a
        // saved-then-loaded round trip is checked.
        if (!QImageWriter::supportedImageFormats().contains(format.toLatin1())) continue;
        SCOPED_TRACE(format.toStdString());
        const QString file = tmp.file(QStringLiteral("logo.") + format);
        if (!red.save(file, format.toLatin1().constData())) continue;
        QString error;
        // The room given is 120x60, larger than the 40x20 picture; the expected size requires that
        // the picture keeps its own size rather than being scaled to the room.
        const QImage shown = pictureOrText(file, QStringLiteral("LOGO"), QSize(120, 60), &error).toImage();
        EXPECT_EQ(error, QString());
        EXPECT_EQ(shown.size(), QSize(40, 20));
    }
}

TEST(SoundCardList, TheFirstEntryCarriesTheSystemsNameForItsDefaultOutput) {
    struct Case {
        const char* name;
        std::string defaultName;
        std::vector<std::string> devices;
        QStringList want;
    };
    const Case cases[] = {
        {"the system's name",
         "Built-in Audio Analog Stereo",
         {"default", "pulse", "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
         {"Built-in Audio Analog Stereo", "default", "pulse", "HDA Intel PCH: ALC892 Analog (hw:0,0)"}},
        {"no name from the system", "", {"default"}, {"System default output", "default"}},
        {"no device", "Built-in Audio Analog Stereo", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::PlayoutSettings settings;
        // The dialog takes the system's default name and the device list directly, so each case
        // sets both without any sound system.
        TcardSET card(settings, c.defaultName, c.devices);
        auto* list = card.findChild<QComboBox*>(QStringLiteral("CARD"));
        ASSERT_NE(list, nullptr);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->itemText(i));
        EXPECT_EQ(items, c.want);
        // An empty combo box has current index -1; otherwise the first entry, the default output,
        // must be the one selected.
        EXPECT_EQ(list->currentIndex(), c.want.isEmpty() ? -1 : 0);
    }
}

} // namespace
} // namespace veltra::playout

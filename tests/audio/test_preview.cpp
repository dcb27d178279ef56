// The recorder's preview player, rendered in virtual time: what it reports, peaks, stop event, repeat.
#include "audio/audioformat.h"
#include "audio/preview.h"
#include "audiotestutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace veltra::audio;
using namespace veltra::audio::test;

namespace {

class Preview : public testing::Test {
  protected:
    void SetUp() override {
        auto backend = std::make_unique<VirtualBackend>();
        device_ = backend.get();
        preview_ = std::make_unique<PreviewPlayer>(std::move(backend));
        QObject::connect(preview_.get(), &PreviewPlayer::stopped, [this] { ++stops_; });
        tone_ = dir_.filePath("tone.wav");
        ASSERT_TRUE(writeWav16(tone_.toStdString(), 22050, 1, 22050 * 2, sine(1000, 22050, 0.5)));
    }
    // Renders ms of virtual time, then lets the player's timer run.
    void play(int64_t ms) {
        device_->render(msToFrames(ms));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir dir_;
    QString tone_;
    VirtualBackend* device_ = nullptr;
    std::unique_ptr<PreviewPlayer> preview_;
    int stops_ = 0;
};

TEST_F(Preview, ReportsTheFileAndItsPeaks) {
    ASSERT_TRUE(preview_->open(tone_));
    EXPECT_EQ(preview_->lengthMs(), 2000);
    EXPECT_EQ(preview_->sampleRate(), 22050);
    EXPECT_EQ(preview_->channels(), 1);
    EXPECT_EQ(preview_->formatDescription(), "PCM 22050 Hz 16 bit mono");
    ASSERT_TRUE(preview_->play());
    play(500);
    EXPECT_EQ(preview_->positionMs(), 500);
    EXPECT_NEAR(preview_->peakLeft(), 128, 2); // half of full scale
    EXPECT_NEAR(preview_->peakRight(), 128, 2);
    EXPECT_EQ(preview_->peakLeft(), 0); // read and reset
    preview_->stop();
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(preview_->positionMs(), 500); // the position stays
    ASSERT_TRUE(preview_->play());          // and playing goes on from there
    play(100);
    EXPECT_EQ(preview_->positionMs(), 600);
}

TEST_F(Preview, StopEventAtTheEndAndRepeat) {
    ASSERT_TRUE(preview_->open(tone_));
    preview_->setPositionMs(1500);
    ASSERT_TRUE(preview_->play());
    play(700);
    EXPECT_FALSE(preview_->isPlaying());
    EXPECT_EQ(stops_, 1);

    preview_->setLooping(true);
    preview_->setPositionMs(1800);
    ASSERT_TRUE(preview_->play());
    play(300); // the end passes: it starts again from the beginning
    EXPECT_TRUE(preview_->isPlaying());
    play(300);
    EXPECT_TRUE(preview_->isPlaying());
    EXPECT_LT(preview_->positionMs(), 1000);
    EXPECT_EQ(stops_, 1);
}

TEST_F(Preview, UnplayableFile) {
    EXPECT_FALSE(preview_->open(dir_.filePath("none.wav")));
    EXPECT_FALSE(preview_->play());
    EXPECT_EQ(preview_->lengthMs(), 0);
    EXPECT_EQ(preview_->sampleRate(), 0);
}

} // namespace

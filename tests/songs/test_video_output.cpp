// The video output widget showing frames of a real libmpv player, offscreen.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>

#include "songs/mpv_player.h"
#include "songs/video_output.h"

namespace melorun {
namespace {

const QString kMedia = QStringLiteral(MELORUN_FIXTURES_DIR "/media/");

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool rowIsBlack(const QImage& image, int y)
{
    for (int x = 0; x < image.width(); ++x) {
        if (!isBlack(image.pixel(x, y)))
            return false;
    }
    return true;
}

int colorsInRow(const QImage& image, int y)
{
    QSet<QRgb> colors;
    for (int x = 0; x < image.width(); x += 4)
        colors.insert(image.pixel(x, y) & 0xF0F0F0);
    return colors.size();
}

// Saves a grab where MELORUN_SHOT_DIR points, for a person to look at.
void keep(const QImage& image, const char* name)
{
    const QString dir = qEnvironmentVariable("MELORUN_SHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(QLatin1String(name)));
}

struct Shown {
    MpvPlayer player{[] {
        MpvPlayerOptions options;
        options.audioOutput = false;
        options.video = MpvPlayerOptions::Video::Render;
        return options;
    }()};
    VideoOutput output{&player};
    int frames = 0;

    Shown()
    {
        QObject::connect(&player, &MpvPlayer::frameReady, [this] { ++frames; });
    }
    bool waitFrames(int count)
    {
        const int target = frames + count;
        return QTest::qWaitFor([&] { return frames >= target; }, 10000);
    }
};

TEST(VideoOutput, ShowsTheVideoFittedWithBlackBars)
{
    Shown s;
    s.output.resize(640, 480);
    s.output.show();
    EXPECT_EQ(s.player.frameSize(), QSize(640, 480));
    QCoro::waitFor(s.player.setLooping(true));
    QCoro::waitFor(s.player.open(kMedia + QStringLiteral("song_video.mp4")));
    ASSERT_TRUE(s.waitFrames(5));

    // A 16:9 picture in a 4:3 widget: bars of 60 pixels above and below.
    const QImage shot = s.output.grab().toImage();
    keep(shot, "video_output_640x480.png");
    ASSERT_EQ(shot.size(), QSize(640, 480));
    EXPECT_TRUE(rowIsBlack(shot, 10));
    EXPECT_TRUE(rowIsBlack(shot, 470));
    EXPECT_GE(colorsInRow(shot, 240), 6);   // the colour bars
    EXPECT_GT(colorsInRow(shot, 350), 20);  // the colour gradient

    // Resized to the picture's shape: no bars, the next frame at the new size.
    s.output.resize(320, 180);
    EXPECT_EQ(s.player.frameSize(), QSize(320, 180));
    ASSERT_TRUE(s.waitFrames(2));
    const QImage fitted = s.output.grab().toImage();
    keep(fitted, "video_output_320x180.png");
    EXPECT_FALSE(rowIsBlack(fitted, 2));
    EXPECT_FALSE(rowIsBlack(fitted, 177));

    // Hidden, the frames are taken without being drawn, so playback goes on.
    s.output.hide();
    EXPECT_TRUE(s.player.frameSize().isEmpty());
    const qint64 before = s.player.state().positionUs;
    QTest::qWait(400);
    EXPECT_GT(s.player.state().positionUs, before + 200'000);

    // Stopped, the video area turns black instead of keeping the last picture.
    s.output.show();
    ASSERT_FALSE(rowIsBlack(s.output.grab().toImage(), 90));
    QCoro::waitFor(s.player.stop());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowIsBlack(s.output.grab().toImage(), 90); }, 5000));
    const QImage stopped = s.output.grab().toImage();
    keep(stopped, "video_output_stopped.png");
    for (int y = 0; y < stopped.height(); y += 7)
        EXPECT_TRUE(rowIsBlack(stopped, y)) << y;
}

TEST(VideoOutput, FittedRect)
{
    struct Case {
        QSizeF frame;
        QRectF area, expected;
    };
    const Case cases[] = {
        {{1280, 720}, {0, 0, 640, 480}, {0, 60, 640, 360}},
        {{640, 480}, {0, 0, 1280, 720}, {160, 0, 960, 720}},
        {{640, 360}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {{0, 0}, {0, 0, 1280, 720}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoOutput::fittedRect(c.frame, c.area), c.expected);
}

} // namespace
} // namespace melorun

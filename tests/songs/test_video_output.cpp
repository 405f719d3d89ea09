// The video output widget showing frames of a real libmpv player, offscreen.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <string>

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

bool columnIsBlack(const QImage& image, int x)
{
    for (int y = 0; y < image.height(); ++y) {
        if (!isBlack(image.pixel(x, y)))
            return false;
    }
    return true;
}

// Mean difference per channel (0..255) between two images of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * ((a.width() + 1) / 2) * ((a.height() + 1) / 2));
}

// The picture covers the widget whatever the widget's shape: no black row
// or column at any edge while the video shows, for the song videos and the
// background loop alike (both 16:9, so narrower and wider areas crop the
// sides or the top and bottom).
TEST(VideoOutput, CoversEveryShapeWithoutBars)
{
    struct Case {
        const char* video;
        QSize area;
        const char* shape;
    };
    const Case cases[] = {
        {"song_video.mp4", {640, 480}, "4:3"},
        {"song_video.mp4", {640, 400}, "16:10"},
        {"song_video.mp4", {840, 360}, "21:9"},
        {"background_loop.mp4", {640, 480}, "4:3"},
        {"background_loop.mp4", {640, 400}, "16:10"},
        {"background_loop.mp4", {840, 360}, "21:9"},
        {"song_video.mp4", {320, 180}, "16:9"},
    };
    Shown s;
    QCoro::waitFor(s.player.setLooping(true));
    QString open;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + " at " + c.shape);
        s.output.resize(c.area);
        s.output.show();
        EXPECT_EQ(s.player.frameSize(), c.area);
        if (open != QLatin1String(c.video)) {
            QCoro::waitFor(s.player.open(kMedia + QLatin1String(c.video)));
            open = QLatin1String(c.video);
        }
        ASSERT_TRUE(s.waitFrames(3));
        const QImage shot = s.output.grab().toImage();
        keep(shot, (QStringLiteral("video_cover_%1_%2x%3.png")
                        .arg(QString::fromLatin1(c.video).section('.', 0, 0))
                        .arg(c.area.width())
                        .arg(c.area.height()))
                       .toLatin1()
                       .constData());
        ASSERT_EQ(shot.size(), c.area);
        for (int y : {0, 1, shot.height() - 2, shot.height() - 1})
            EXPECT_FALSE(rowIsBlack(shot, y)) << "row " << y;
        for (int x : {0, 1, shot.width() - 2, shot.width() - 1})
            EXPECT_FALSE(columnIsBlack(shot, x)) << "column " << x;
    }
}

// The crop is centred: a still picture covering a 4:3 area is the middle of
// the same picture drawn whole at 16:9 and the same height.
TEST(VideoOutput, CropsTheMiddleOfThePicture)
{
    Shown s;
    s.output.resize(854, 480);
    s.output.show();
    QCoro::waitFor(s.player.open(kMedia + QStringLiteral("song_video.mp4")));
    ASSERT_TRUE(s.waitFrames(3));
    QCoro::waitFor(s.player.setPlayerProperty(QStringLiteral("pause"), QStringLiteral("yes")));
    QTest::qWait(200);  // a frame still on its way lands before the reference is taken
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.output.grab().toImage() == s.output.grab().toImage(); }, 5000));
    const QImage whole = s.output.grab().toImage();

    s.output.resize(640, 480);
    ASSERT_TRUE(s.waitFrames(1));
    const QImage covered = s.output.grab().toImage();
    keep(whole, "video_cover_reference_854x480.png");
    keep(covered, "video_cover_crop_640x480.png");
    const QImage middle = whole.copy((854 - 640) / 2, 0, 640, 480);
    const QImage left = whole.copy(0, 0, 640, 480);
    EXPECT_LT(meanDifference(covered, middle), 6.0);
    EXPECT_GT(meanDifference(covered, left), 12.0);  // the check can tell a shifted crop

    // Hidden, the frames are taken without being drawn, so playback goes on.
    QCoro::waitFor(s.player.setPlayerProperty(QStringLiteral("pause"), QStringLiteral("no")));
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

// A frame of another size than the widget (a resize still on its way to the
// player) is drawn covering the widget, centred.
TEST(VideoOutput, CoverRect)
{
    struct Case {
        QSizeF frame;
        QRectF area, expected;
    };
    const Case cases[] = {
        {{1280, 720}, {0, 0, 640, 480}, {-106.66666666666669, 0, 853.3333333333334, 480}},
        {{640, 480}, {0, 0, 1280, 720}, {0, -120, 1280, 960}},
        {{640, 360}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {{1920, 1080}, {0, 0, 2520, 1080}, {0, -168.75, 2520, 1417.5}},
        {{0, 0}, {0, 0, 1280, 720}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoOutput::coverRect(c.frame, c.area), c.expected) << c.frame.width() << "x" << c.frame.height();
}

} // namespace
} // namespace melorun

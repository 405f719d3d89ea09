// The kiosk window through a day of songs, for bench/soak: the controller and
// the customer screen over the video player, built as the application module
// builds them, shown at 1280 x 720 (offscreen or under Xvfb). The songs play
// through the customer's commands on the home channel: insert, wait until it
// plays, key or tempo up or down, next. Prints the resident memory and thread
// count at the start, after each play and after the idle time.
//
//   bench_soak_kiosk PLAYS IDLE_SECONDS
//
// Run it through bench/soak, which prepares a sandboxed HOME with the library
// (two KAR/MIDI songs, an MP4 and an MP3), a background and a SoundFont.
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <functional>

#include "admin/admin_shell.h"
#include "base/assets.h"
#include "base/heap.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "core/window_channel.h"
#include "home/app_fonts.h"
#include "home/kiosk_root.h"
#include "songs/kar_render.h"
#include "songs/playback_engine.h"

using namespace melorun;

namespace {

void report(const QString& label)
{
    QFile status(QStringLiteral("/proc/self/status"));
    double rssMb = 0;
    int threads = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rssMb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                threads = line.mid(8).trimmed().toInt();
        }
    }
    std::printf("%-26s RSS %7.1f MB  threads %3d\n", qPrintable(label), rssMb, threads);
    std::fflush(stdout);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Runs one home command as the customer screen sends it, and waits for its answer.
QVariant command(KioskController& controller, const QString& name, const QVariantMap& args = {})
{
    bool done = false;
    QVariant result;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            result = co_await controller.homeChannel()->invoke(name, args);
        } catch (...) {
            std::printf("command %s failed\n", qPrintable(name));
        }
        done = true;
    };
    run();
    waitUntil([&] { return done; }, 60000);
    return result;
}

int cachedRenders()
{
    return int(QDir(privateCacheFolder(QStringLiteral("melorun_kar"))).entryList({QStringLiteral("*.wav")}, QDir::Files).size());
}

} // namespace

int main(int argc, char** argv)
{
    limitHeapArenas();   // as the application module does
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int plays = argc > 1 ? std::atoi(argv[1]) : 16;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 35;
    setAppAssetsFolder(QStringLiteral(MELORUN_SOURCE_DIR "/assets"));
    setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so"));

    KioskController controller;
    channelFactory() = controllerChannelFactory(controller.homeChannel(), controller.adminChannel());
    registerAppFonts();
    KioskController* c = &controller;
    KioskRootHost host(
        c, [c](const QString& key, const QString& def) { return c->getString(key, def); }, builtInPasscode());
    host.adminConsole = [](QWidget* parent) -> QWidget* { return new AdminApp(parent); };
    auto* root = new KioskRoot(std::move(host));
    root->setVideoLayer(controller.playbackEngine().videoController());
    root->resize(1280, 720);
    root->show();

    // The library scan finds the four songs.
    QMap<QString, qint64> songs;
    waitUntil([&] {
        songs.clear();
        for (const LocalSong& song : controller.localSongs())
            songs.insert(song.title, song.id);
        return songs.size() == 4;
    }, 60000);
    if (songs.size() != 4) {
        std::printf("the library scan did not find the four songs\n");
        return 1;
    }
    QTest::qWait(2000);
    report(QStringLiteral("start"));

    PlaybackEngine& engine = controller.playbackEngine();
    const QStringList rotation{QStringLiteral("Hallelujah"), QStringLiteral("Video Song"), QStringLiteral("Twinkle"),
                               QStringLiteral("Mp3 Song")};
    for (int i = 0; i < plays; ++i) {
        const QString title = rotation.at(i % rotation.size());
        // A day brings many different songs: each KAR play renders anew, at
        // its start and after its key change (key and tempo reset on next).
        QDir cache(privateCacheFolder(QStringLiteral("melorun_kar")));
        for (const QString& file : cache.entryList(QDir::Files))
            cache.remove(file);
        command(controller, QStringLiteral("insertSelected"), {{QStringLiteral("songIds"), QVariantList{songs.value(title)}}});
        const bool video = title == QStringLiteral("Video Song");
        const bool playing = waitUntil([&] {
            return video ? engine.songVideoActive() && engine.videoPlayer().state().playing
                         : engine.audioActive() && engine.audioPlayer().state().playing;
        }, 300000);
        if (!playing)
            std::printf("%s did not start\n", qPrintable(title));
        const qint64 delta = i % 8 < 4 ? 1 : -1;
        command(controller, QStringLiteral("karKey"), {{QStringLiteral("delta"), delta}});
        command(controller, QStringLiteral("karTempo"), {{QStringLiteral("delta"), delta}});
        if (!video && title != QStringLiteral("Mp3 Song"))
            waitUntil([&] { return cachedRenders() >= 2; }, 300000);
        QTest::qWait(2500);
        command(controller, QStringLiteral("next"));
        QTest::qWait(1000);
        report(QStringLiteral("after play %1 (%2)").arg(i + 1, 2).arg(title.left(5)));
    }
    QTest::qWait(idleSeconds * 1000);
    report(QStringLiteral("after %1 s idle").arg(idleSeconds));
    QMap<QString, int> names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll()).trimmed()];
    }
    QStringList listing;
    for (auto it = names.begin(); it != names.end(); ++it)
        listing << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    std::printf("threads: %s\n", qPrintable(listing.join(QStringLiteral(", "))));
    delete root;
    return 0;
}

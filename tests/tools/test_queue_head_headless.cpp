// The players follow the queue in the headless tool: the real parser, the
// synthesizer with the fixture SoundFont and libmpv without sound output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "songs/kar_render.h"
#include "songs/kar_song_message.h"
#include "support/headless_process.h"

using melorun::test::HeadlessProcess;
using namespace melorun;

namespace {

const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);

struct SongFile {
    QString fixture; // a file of the fixtures folder, or:
    QString fileName;
    QByteArray bytes = {}; // the file's content when no fixture is named
};

// The library folder holds exactly these songs; the SoundFont folder the
// fixture SoundFont or nothing. The keypad voice stays off.
void prepareFolders(const QList<SongFile>& songs, bool withSoundFont)
{
    QDir songFolder(appDocumentsFolder("songs"));
    songFolder.removeRecursively();
    songFolder.mkpath(".");
    for (const SongFile& song : songs) {
        if (song.fixture.isEmpty()) {
            writeFileAtomically(songFolder.filePath(song.fileName), song.bytes);
        } else {
            ASSERT_TRUE(QFile::copy(kFixtures + "/" + song.fixture, songFolder.filePath(song.fileName)));
        }
    }
    QDir(soundFontsFolder()).removeRecursively();
    if (withSoundFont) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), soundFontsFolder() + "/TimGM6mb.sf2"));
    }
    writeFileAtomically(KioskController::settingsFile(), R"({"keypadVoice":false})");
}

QStringList cachedRenders()
{
    return QDir(privateCacheFolder("melorun_kar")).entryList({"*.wav"}, QDir::Files);
}

bool isPush(const QJsonObject& line, const char* name)
{
    return line.value("push").toString() == QLatin1String(name) && line.value("channel").toString() == "home";
}

// The tool with the home screen attached, once its library scan has found `count` songs.
class Tool : public HeadlessProcess {
public:
    bool startWithSongs(int count, const QStringList& arguments = {})
    {
        if (!start(arguments))
            return false;
        attach("home");
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int from = int(lines().size());
            call("home", "ready");
            const QJsonObject songs = waitForPush("home", "songsUpdated", 5000, from);
            if (songs.value("payload").toArray().size() == count) {
                for (const QJsonValue& song : songs.value("payload").toArray())
                    ids.insert(song.toObject().value("title").toString(), song.toObject().value("id").toInteger());
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // Queues songs by title; answers the queue entry ids of the state that follows.
    QList<qint64> insert(const QStringList& titles)
    {
        QJsonArray songIds;
        for (const QString& title : titles)
            songIds.append(ids.value(title));
        const int from = int(lines().size());
        call("home", "insertSelected", QJsonObject{{"songIds", songIds}});
        QList<qint64> entries;
        const QJsonObject state = waitForPush("home", "stateUpdate", 5000, from);
        for (const QJsonValue& entry : state.value("payload").toObject().value("queue").toArray())
            entries << entry.toObject().value("id").toInteger();
        return entries;
    }

    // Indexes of the home pushes of that name, from a line on.
    QList<int> pushIndexes(const char* name, int from = 0) const
    {
        QList<int> out;
        for (int i = from; i < lines().size(); ++i)
            if (isPush(lines().at(i), name))
                out << i;
        return out;
    }

    // The first "karClock" of that entry at or after a line.
    QJsonObject waitForClock(qint64 entryId, int timeoutMs, int from = 0, bool playing = false)
    {
        return waitForLine([&](const QJsonObject& o) {
            const QJsonObject clock = o.value("payload").toObject();
            return isPush(o, "karClock") && clock.value("player").toInteger() == entryId &&
                   (!playing || clock.value("playing").toBool());
        }, timeoutMs, from);
    }

    QHash<QString, qint64> ids;
};

TEST(QueueHeadHeadless, AKarPlaysWithLyricsAndClockAndTheQueueMovesOnAtItsEnd)
{
    prepareFolders({{"kar/MIDIOkFormat1-lyrics.mid", "Hello Song - Lyric Singer.mid"}}, true);
    Tool tool;
    ASSERT_TRUE(tool.startWithSongs(1));
    const int start = int(tool.lines().size());
    // The same song twice: it plays twice, the second time from the render cache.
    const QList<qint64> entries = tool.insert({"Hello Song", "Hello Song"});
    ASSERT_EQ(entries.size(), 2);

    const QJsonObject firstClock = tool.waitForClock(entries[0], 60000, start);
    ASSERT_FALSE(firstClock.isEmpty());
    const QList<int> songs = tool.pushIndexes("karSong", start);
    ASSERT_FALSE(songs.isEmpty());
    EXPECT_LT(songs.first(), tool.lines().indexOf(firstClock));
    const QJsonObject lyrics = tool.lines().at(songs.first()).value("payload").toObject();
    EXPECT_EQ(lyrics.value("error").toString(), "");
    EXPECT_EQ(lyrics.value("title").toString(), "Hello Song");
    EXPECT_EQ(lyrics.value("artist").toString(), "Lyric Singer");
    const QJsonArray lines = lyrics.value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    QString secondLine;
    for (const QJsonValue& pair : lines.at(1).toObject().value("syllables").toArray())
        secondLine += pair.toArray().at(1).toString();
    EXPECT_EQ(secondLine, "Karaoke");
    // The song plays while its render is written; the render ends in the cache.
    ASSERT_TRUE(QTest::qWaitFor([] { return cachedRenders().size() == 1; }, 60000));
    const QFileInfo render(privateCacheFolder("melorun_kar") + "/" + cachedRenders().first());
    const QDateTime rendered = render.lastModified();

    // Reports about every 400 ms of playing time, at the tempo of 100 %.
    QTest::qWait(1500);
    QList<qint64> positions;
    for (int i : tool.pushIndexes("karClock", start)) {
        const QJsonObject clock = tool.lines().at(i).value("payload").toObject();
        if (clock.value("player").toInteger() != entries[0])
            continue;
        EXPECT_EQ(clock.value("rate").toDouble(), 1.0);
        if (clock.value("playing").toBool())
            positions << clock.value("pos").toInteger();
    }
    ASSERT_GE(positions.size(), 3);
    QList<qint64> steps;
    for (qsizetype i = 1; i < positions.size(); ++i)
        steps << positions[i] - positions[i - 1];
    std::sort(steps.begin(), steps.end());
    EXPECT_GE(steps[steps.size() / 2], 300);
    EXPECT_LE(steps[steps.size() / 2], 600);

    // At its end the next entry starts by itself, from the cache.
    ASSERT_FALSE(tool.waitForClock(entries[1], 30000, start, true).isEmpty());
    EXPECT_EQ(cachedRenders().size(), 1);
    EXPECT_EQ(render.lastModified(), rendered);
    const int secondStart = tool.lines().indexOf(tool.waitForClock(entries[1], 0, start));
    EXPECT_EQ(tool.pushIndexes("karSong", start).size(), 2);
    EXPECT_LT(tool.pushIndexes("karSong", start).at(1), secondStart);

    // After the last one the queue is empty and the lyrics are cleared.
    const QJsonObject cleared = tool.waitForLine([](const QJsonObject& o) {
        return isPush(o, "karSong") && o.value("payload").isNull();
    }, 30000, start);
    ASSERT_FALSE(cleared.isEmpty());
    EXPECT_TRUE(tool.waitForLine([](const QJsonObject& o) {
        return isPush(o, "stateUpdate") && o.value("payload").toObject().value("queue").toArray().isEmpty();
    }, 5000, start).contains("push"));
}

TEST(QueueHeadHeadless, AnMp3PlaysWithTitleAndArtistAndEmptyingTheQueueClearsOnce)
{
    prepareFolders({{"media/song_tagged.mp3", "X - Y.mp3"}}, true);
    Tool tool;
    ASSERT_TRUE(tool.startWithSongs(1));
    const int start = int(tool.lines().size());
    const QList<qint64> entries = tool.insert({"X"});
    ASSERT_EQ(entries.size(), 1);

    ASSERT_FALSE(tool.waitForClock(entries[0], 20000, start, true).isEmpty());
    const QJsonObject lyrics = tool.lines().at(tool.pushIndexes("karSong", start).first()).value("payload").toObject();
    EXPECT_EQ(lyrics, (QJsonObject{{"error", ""}, {"title", "X"}, {"artist", "Y"}, {"lines", QJsonArray()}}));

    const int removed = int(tool.lines().size());
    tool.call("home", "removeQueueEntry", QJsonObject{{"entryId", entries[0]}});
    QTest::qWait(1500);
    const QList<int> after = tool.pushIndexes("karSong", removed);
    ASSERT_EQ(after.size(), 1);
    EXPECT_TRUE(tool.lines().at(after.first()).value("payload").isNull());
    // The audio stopped: no clock after the lyrics were cleared.
    EXPECT_TRUE(tool.pushIndexes("karClock", after.first()).isEmpty());
}

TEST(QueueHeadHeadless, AKarThatCannotPlayShowsWhyAndStaysSilent)
{
    struct Case {
        SongFile song;
        bool withSoundFont;
        QString logLine;
        QString error;
        int lines;
    };
    // 43 bytes: a note at the start and one 6.5 hours in (96 ticks a beat at
    // 120 beats a minute: 4,492,800 ticks), which would render hours of WAV.
    const QByteArray hoursLong = QByteArray::fromHex("4d546864000000060000000100604d54726b0000001500c00000b0076400903c64"
                                                     "82929c003c0000ff2f00");
    // Just over 16 MiB: refused before it is read.
    QByteArray huge = QByteArray::fromHex("4d546864000000060000000100604d54726b");
    huge.resize((qsizetype(16) << 20) + 1, '\0');
    const QList<Case> cases = {
        {{"midi/test-not-a-midi-file.mid", "Broken - Nobody.kar"}, true, "KAR playback failed: Not a MIDI file.",
         kKarPlaybackFailedText, 0},
        {{"", "Hours - Nobody.kar", hoursLong}, true,
         "KAR playback failed: The song runs past 60 minutes: an event lies 23400000 ms in.", kKarPlaybackFailedText, 0},
        {{"", "Huge - Nobody.kar", huge}, true,
         "KAR playback failed: The file is larger than 16 MiB, the most a KAR/MIDI song may be.", kKarPlaybackFailedText,
         0},
        {{"kar/MIDIOkFormat1-lyrics.mid", "Hello Song - Nobody.mid"}, false, "", kNoSoundFontText, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.song.fileName.toStdString());
        // A second KAR after the head: without a SoundFont it is not looked ahead either.
        prepareFolders({t.song, {"kar/test-karaoke-kar.mid", "Mary - Nobody.mid"}}, t.withSoundFont);
        QDir(privateCacheFolder("melorun_kar")).removeRecursively();
        Tool tool;
        // Without a SoundFont in the folder nor one of the kiosk's own.
        const QStringList noBuiltIn{"--built-in-sound-font=" + QDir::tempPath() + "/no-such-folder/TimGM6mb.sf2"};
        ASSERT_TRUE(tool.startWithSongs(2, t.withSoundFont ? QStringList() : noBuiltIn));
        const int start = int(tool.lines().size());
        const QString title = QFileInfo(t.song.fileName).completeBaseName().section(" - ", 0, 0);
        ASSERT_EQ(tool.insert({title, "Mary"}).size(), 2);

        const QJsonObject shown = tool.waitForPush("home", "karSong", 20000, start);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.value("payload").toObject().value("error").toString(), t.error);
        EXPECT_EQ(shown.value("payload").toObject().value("artist").toString(), "Nobody");
        EXPECT_EQ(shown.value("payload").toObject().value("lines").toArray().size(), t.lines);
        if (!t.logLine.isEmpty()) {
            const QJsonObject logged = tool.waitForLog("KAR playback failed: ", 5000, start);
            EXPECT_EQ(logged.value("log").toString(), t.logLine);
            // Refused before any render: the cache holds nothing, not even a start.
            EXPECT_TRUE(QDir(privateCacheFolder("melorun_kar")).entryList(QDir::Files).isEmpty());
        }
        // Later syncs neither start nor render anything.
        tool.call("home", "karTempo", QJsonObject{{"delta", 1}});
        QTest::qWait(800);
        EXPECT_EQ(tool.pushIndexes("karSong", start).size(), 1);
        EXPECT_TRUE(tool.pushIndexes("karClock", start).isEmpty());
        if (!t.withSoundFont) {
            EXPECT_TRUE(cachedRenders().isEmpty());
        }
        EXPECT_EQ(tool.finish(), 0);
    }
}

} // namespace

// File downloads against a real HTTP server on 127.0.0.1, and the checks on
// what arrived.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "base/errors.h"
#include "songs/downloads.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/async.h"
#include "support/files.h"

using melorun::test::writeFile;
using melorun::test::readFile;

using namespace melorun;
using melorun::test::HttpReply;
using melorun::test::LoopbackHttpServer;
using melorun::test::awaitTask;

namespace {

// Runs the task to its end and gives the text of what it threw, or an empty string when it threw
// nothing. The task's own result is dropped, so a test that needs the bool from downloadFile has
// to await the task itself.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        // errorText takes the exception pointer, so the catch needs no type and an unexpected
        // exception shows up as a text mismatch in the test that called.
        return errorText(std::current_exception());
    }
    return QString();
}

// gtest builds a new fixture for each test, so each starts with no replies set and an empty
// folder. Cases inside one test share both and have to clear up after each other.
class DownloadFile : public ::testing::Test {
protected:
    // A path and no more: nothing exists there until a test or a download writes it.
    QString target() const { return m_dir.filePath(QStringLiteral("song.kar")); }
    // Every file of the folder, hidden ones included: what a download left.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    LoopbackHttpServer server;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DownloadFile, StreamsASlowBodyIntoPlace)
{
    // The counted numbers differ from place to place, so a lost, repeated or swapped chunk changes
    // the content. The body is 4 + 18890 = 18894 bytes, which the chunk size below splits into
    // five pieces, the last of 2510 bytes.
    QByteArray body = "MThd";
    for (int i = 0; i < 5000; ++i)
        body += QByteArray::number(i);
    HttpReply reply = HttpReply::bytes(body, "audio/midi");
    reply.chunkSize = 4096;
    reply.chunkDelayMs = 5;
    server.on(QStringLiteral("/f/song.kar"), reply);
    // This call passes no ExistingFile value, and the default lets a finished download replace the
    // file that is there.
    writeFile(target(), "old content");

    EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/f/song.kar")), target())), QString());
    EXPECT_EQ(readFile(target()), body);
    EXPECT_EQ(files(), QStringList{"song.kar"});
}

TEST_F(DownloadFile, RefusedAnswersLeaveNoFileBehind)
{
    // The first three rows are successful answers refused for their content type, whatever its
    // letter case. In an error answer a non-empty JSON code becomes the whole message; with an
    // empty code, or a body that is not JSON, the message falls back to the HTTP status.
    const struct {
        HttpReply reply;
        const char* message;
    } cases[] = {
        {HttpReply::html("<html>Sign in</html>"), "Download failed: the server did not send the file."},
        {HttpReply::json(R"({"songs":[]})"), "Download failed: the server did not send the file."},
        {HttpReply::bytes("<html>", "Text/HTML; charset=UTF-8"), "Download failed: the server did not send the file."},
        {HttpReply::json(R"({"code":"SONG_NOT_READY","message":"Later"})", 409), "SONG_NOT_READY"},
        {HttpReply::json(R"({"code":"","message":"Later"})", 403), "Download failed: HTTP 403"},
        {HttpReply::bytes("oops", "text/plain"), "Download failed: HTTP 500"},
    };
    int index = 0;
    // By value, because the table is const and the status of the copy may be changed below.
    for (auto c : cases) {
        if (QByteArray(c.message) == "Download failed: HTTP 500")
            c.reply.status = 500;
        const QString path = QStringLiteral("/f/%1").arg(index++);
        server.on(path, c.reply);
        // A browser's partial file of the same name is the operator's.
        writeFile(target() + ".part", "the operator's");
        EXPECT_EQ(failureOf(downloadFile(server.url(path), target())), QString::fromUtf8(c.message)) << index;
        // The list proves two things at once: no song.kar was made, and the operator's file was
        // not removed as if it were the download's own partial file.
        EXPECT_EQ(files(), QStringList{"song.kar.part"}) << index;
    }
}

// Both cases fail after the whole body has arrived: one when the file is moved to its name, the
// other in the check before that.
TEST_F(DownloadFile, AFailedDownloadLeavesTheOldFileWhole)
{
    server.on(QStringLiteral("/f/new.kar"), HttpReply::bytes("MThd new song", "audio/midi"));
    // This path lies inside the target, so it can exist just in the case where the target is a
    // folder.
    const QString kept = target() + QStringLiteral("/keep.kar");
    const struct {
        bool targetIsFolder; // a file cannot be renamed over a folder that holds files
        bool refuse;         // the check of the arrived file refuses it
        const char* message;
    } cases[] = {
        {true, false, "Could not move the download to %1: Is a directory"},
        {false, true, "The downloaded file is not a valid SoundFont."},
    };
    for (const auto& c : cases) {
        // The case before leaves a folder or a file under the same name. Each of these two calls
        // removes one kind and does nothing for the other, so the cases can stand in any order.
        QDir(target()).removeRecursively();
        QFile::remove(target());
        if (c.targetIsFolder) {
            ASSERT_TRUE(QDir().mkpath(target()));
            writeFile(kept, "old song");
        } else {
            writeFile(target(), "old song");
        }
        // Left empty, it means that the arrived file is not checked.
        PartialFileCheck check;
        if (c.refuse)
            check = [](QString) -> QCoro::Task<void> {
                throw StateError(QStringLiteral("The downloaded file is not a valid SoundFont."));
                // Not reached, but it makes the lambda a coroutine. Without it the exception would
                // leave the call itself instead of being kept in the task until that is awaited.
                co_return;
            };
        // The second message has no %1, and arg() then returns the text unchanged.
        EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/f/new.kar")), target(), fileDownloadLimits(), check)),
                  QString::fromUtf8(c.message).arg(target()));
        EXPECT_EQ(readFile(c.targetIsFolder ? kept : target()), QByteArray("old song")) << c.message;
        // files() lists files of the top folder and no folders, so with a folder as the target an
        // empty list means that no partial file was left.
        EXPECT_EQ(files(), c.targetIsFolder ? QStringList() : QStringList{"song.kar"}) << c.message;
    }
}

TEST_F(DownloadFile, OnlyHttpAddressesAreFetched)
{
    // A hostile address must not copy a local file into the library.
    QTemporaryDir secrets;
    const QString secret = secrets.filePath(QStringLiteral("remote.json"));
    writeFile(secret, "pairing secret");
    // An allowed http address whose answer points to the local file: the scheme has to be checked
    // again after a redirect.
    server.on(QStringLiteral("/elsewhere"), HttpReply::redirect(QUrl::fromLocalFile(secret).toEncoded()));

    // A file URL, inline data, a Qt resource, a plain path with no scheme, and the redirect from
    // above.
    const QString addresses[] = {
        QUrl::fromLocalFile(secret).toString(),
        QStringLiteral("data:application/octet-stream;base64,TVRoZA=="),
        QStringLiteral("qrc:/assets/x.kar"),
        QStringLiteral("/etc/hostname"),
        server.url(QStringLiteral("/elsewhere")),
    };
    for (const QString& address : addresses) {
        // The wording may differ between these addresses, so the loop asks just for some message;
        // the exact text for a file address is compared at the end of the test.
        const QString message = failureOf(downloadFile(address, target()));
        EXPECT_FALSE(message.isEmpty()) << qPrintable(address);
        EXPECT_TRUE(files().isEmpty()) << qPrintable(address);
    }

    // Redirects between web addresses are followed.
    server.on(QStringLiteral("/moved"), HttpReply::redirect(server.url(QStringLiteral("/f/ok")).toUtf8()));
    server.on(QStringLiteral("/f/ok"), HttpReply::bytes("MThd"));
    EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/moved")), target())), QString());
    EXPECT_EQ(readFile(target()), QByteArray("MThd"));
    EXPECT_EQ(failureOf(downloadFile(QStringLiteral("file:///etc/hostname"), target())),
              QStringLiteral("Only http and https addresses can be fetched, not \"file:\" addresses."));
}

TEST_F(DownloadFile, AStalledBodyFailsAfterTheInactivityLimit)
{
    // The server sends 1000 of the 100000 bytes and then nothing more, with the connection still
    // open.
    HttpReply reply = HttpReply::bytes(QByteArray(100000, 'x'));
    reply.stallAfter = 1000;
    server.on(QStringLiteral("/f/stall"), reply);
    HttpLimits limits = fileDownloadLimits();
    // Short, to keep the test quick; the same number has to appear in the message.
    limits.idleMs = 300;

    EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/f/stall")), target(), limits)),
              QStringLiteral("No data arrived for 300 ms; the transfer was stopped."));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DownloadFile, ABodyCutShortFails)
{
    HttpReply reply = HttpReply::bytes(QByteArray(100000, 'x'));
    reply.stallAfter = 1000;
    server.on(QStringLiteral("/f/cut"), reply);
    HttpLimits limits = fileDownloadLimits();
    // Far longer than the 300 ms until the connections close, so the lost connection ends the
    // transfer and not the inactivity limit.
    limits.idleMs = 5000;
    // The server goes away in the middle of the body.
    QTimer::singleShot(300, &server, [this] { server.closeAllConnections(); });
    EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/f/cut")), target(), limits)),
              QStringLiteral("The server sent 1000 of 100000 bytes."));
    EXPECT_TRUE(files().isEmpty());
}

// Without a Content-Length, a connection that closes early looks like the
// end of the file: the size the server's list gives tells.
TEST_F(DownloadFile, TheBodyMustHaveItsLength)
{
    // 4 + 10341 = 10345 bytes, the size listed in the first three cases. The short body has 5172
    // of them, and the one with the tail has 10349.
    const QByteArray kar = "MThd" + QByteArray(10341, 'k');
    const struct {
        const char* proves;
        QByteArray body;
        bool sendLength;
        // The size from the server's list, where 0 means that none is known. In the last case 99
        // is wrong, but the Content-Length of 10345 decides and the file is saved.
        qint64 listed;
        const char* failure; // empty: saved
    } cases[] = {
        {"cut short, as the list says", kar.left(5172), false, 10345, "The server sent 5172 of 10345 bytes."},
        {"longer than the list says", kar + "tail", false, 10345, "The server sent more than 10345 bytes."},
        {"as long as the list says", kar, false, 10345, ""},
        {"no length and no size listed", kar.left(5172), false, 0, ""},
        {"the Content-Length holds over the list", kar, true, 99, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proves);
        HttpReply reply = HttpReply::bytes(c.body);
        reply.sendLength = c.sendLength;
        reply.chunkSize = 1000;
        server.on(QStringLiteral("/f/song.kar"), reply);
        // Needed because the download keeps an existing file: the 10345 bytes saved by the third
        // case would otherwise stay in place of the 5172 of the fourth.
        QFile::remove(target());
        EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/f/song.kar")), target(), fileDownloadLimits(), {},
                                         ExistingFile::keep, c.listed)),
                  QString::fromUtf8(c.failure));
        EXPECT_EQ(files(), *c.failure ? QStringList() : QStringList{"song.kar"});
        if (!*c.failure) {
            EXPECT_EQ(readFile(target()), c.body);
        }
    }
}

// A song download never replaces a file: one there when the download would
// take its name (here one that appeared while the body came) stays as it
// was, and so does one whose download fails its check.
TEST_F(DownloadFile, AFileThatIsThereIsNeverReplaced)
{
    const QByteArray local = "MThd the operator's own song";
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the download fails its check" : "the download is good");
        QFile::remove(target());
        // The handler runs when the request arrives, so the name is still free when the download
        // starts and taken by the time the body is complete.
        server.on(QStringLiteral("/f/song.kar"), [&](const test::HttpRequestRecord&) {
            writeFile(target(), local); // copied in while the server answers
            return HttpReply::bytes(refuse ? QByteArray("RIFF....") : QByteArray("MThd from the server"));
        });
        // The check gets the path of the partial file, not of the target, which holds the
        // operator's song by then.
        PartialFileCheck check = [](QString partial) -> QCoro::Task<void> {
            if (!isMidiFile(partial))
                throw StateError(QStringLiteral("Download failed: file is not a valid KAR/MIDI file."));
            co_return;
        };
        // Awaited here and not through failureOf, because a good download that finds its name
        // taken returns false without throwing. In the refused case the exception leaves this at
        // its first value.
        bool saved = false;
        QString failure;
        try {
            saved = awaitTask(downloadFile(server.url(QStringLiteral("/f/song.kar")), target(), fileDownloadLimits(),
                                           check, ExistingFile::keep));
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(failure, refuse ? QStringLiteral("Download failed: file is not a valid KAR/MIDI file.") : QString());
        EXPECT_EQ(readFile(target()), local);
        EXPECT_EQ(files(), QStringList{"song.kar"});
    }
}

// The file the body goes into has a short name of its own: a name as long
// as the system allows can be downloaded.
TEST_F(DownloadFile, ANameOfTheLongestLengthDownloads)
{
    // 251 + 4 = 255 characters. The limit counts bytes of the encoded name, so the next line
    // checks those. A partial file named by adding a suffix to this name would be over the limit.
    const QString name = QString(251, u'a') + QStringLiteral(".kar");
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    server.on(QStringLiteral("/f/long.kar"), HttpReply::bytes("MThd long"));
    const QString longTarget = m_dir.filePath(name);
    // The 9 is the listed size, the length of "MThd long".
    EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/f/long.kar")), longTarget, fileDownloadLimits(), {},
                                     ExistingFile::keep, 9)),
              QString());
    EXPECT_EQ(readFile(longTarget), QByteArray("MThd long"));
    EXPECT_EQ(files(), QStringList{name});
}

TEST(DownloadChecks, SoundFontAndMidiHeaders)
{
    QTemporaryDir dir;
    // The lengths are given because the bytes contain zeros, where a plain C string would end.
    // Twelve bytes are enough for a SoundFont header and eleven are not; the WAVE row shows that
    // RIFF alone does not count.
    const struct {
        QByteArray bytes;
        bool soundFont;
        bool midi;
    } cases[] = {
        {QByteArray("RIFF\x10\0\0\0sfbkLIST", 16), true, false},
        {QByteArray("RIFF\x10\0\0\0sfbk", 12), true, false},
        {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), false, false},
        {QByteArray("RIFF\x10\0\0\0sfb", 11), false, false},
        {QByteArray("MThd\0\0\0\x06", 8), false, true},
        {QByteArray("MTh"), false, false},
        {QByteArray(), false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::number(index++));
        writeFile(path, c.bytes);
        EXPECT_EQ(isSoundFontFile(path), c.soundFont) << index;
        EXPECT_EQ(isMidiFile(path), c.midi) << index;
    }
    // A file that cannot be opened gives false, not an exception.
    EXPECT_FALSE(isSoundFontFile(dir.filePath(QStringLiteral("missing.sf2"))));
    EXPECT_FALSE(isMidiFile(dir.filePath(QStringLiteral("missing.kar"))));
    EXPECT_TRUE(isSoundFontFile(QStringLiteral(MELORUN_TEST_SOUNDFONT)));
}

TEST(DownloadChecks, FileNames)
{
    // What follows the last slash or backslash is kept, so "../" leaves nothing. Letter case,
    // spaces, dots and brackets stay. Each other character becomes one underscore, counted in
    // characters and not in UTF-8 bytes: "Grüße" turns into "Gr__e".
    const struct {
        const char* name;
        const char* safe;
    } assets[] = {
        {"clip 1.MP4", "clip 1.MP4"},
        {"my/clip?.mp4", "clip_.mp4"},
        {"..\\..\\evil (2).sf2", "evil (2).sf2"},
        {"Grüße.mp4", "Gr__e.mp4"},
        {"../", ""},
    };
    for (const auto& c : assets)
        EXPECT_EQ(safeAssetFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;

    auto song = [](const char* number, const char* fileName, const char* title, const char* type) {
        ServerSong s;
        s.songBookNumber = QString::fromUtf8(number);
        s.fileName = QString::fromUtf8(fileName);
        s.title = QString::fromUtf8(title);
        s.mediaType = QString::fromUtf8(type);
        return s;
    };
    // The song book number goes in front of the file name with " - " between; without a number the
    // name stands alone.
    EXPECT_EQ(serverSongRawFileName(song("500731", "My Song - Artist.kar", "", "kar")),
              QStringLiteral("500731 - My Song - Artist.kar"));
    EXPECT_EQ(serverSongRawFileName(song("", "My Song.mp3", "", "mp3")), QStringLiteral("My Song.mp3"));
    // With no file name, the title is used with an ending chosen by the media type: kar gives
    // .kar, and mp3 gives .mp4.
    EXPECT_EQ(serverSongRawFileName(song("", "", "Title", "kar")), QStringLiteral("Title.kar"));
    EXPECT_EQ(serverSongRawFileName(song("", "", "Title", "mp3")), QStringLiteral("Title.mp4"));

    // The ending counts in any letter case, and something has to stand before it: three spaces are
    // enough there, while a bare ".kar" is refused below.
    for (const char* good : {"a.kar", "A - B.MID", "x.midi", "y.Mp3", "z.mp4", "   .kar"})
        EXPECT_NO_THROW(checkSongDownloadName(QString::fromUtf8(good))) << good;
    // The last ending decides, so "song.kar.exe" is refused although it contains .kar.
    for (const char* bad : {"", ".", "..", "   ", ".kar", "song", "song.txt", "song.kar.exe", "song."})
        EXPECT_THROW(checkSongDownloadName(QString::fromUtf8(bad)), StateError) << bad;
}

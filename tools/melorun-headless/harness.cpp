/*
 * Runs the kiosk controller from JSON lines: a reader thread takes standard input, and queued
 * signals bring each line to onLine on the harness's own thread. There a line is either a harness
 * request, handled on the spot or by a wait, or a command sent to a window channel, whose answer
 * is written when its coroutine finishes. Log texts, pushes and dialog reports go to the same
 * output between the answers. m_pending counts the waits and commands still running, and the
 * program leaves its event loop once the input has ended and that count is zero.
 */
#include "tools/melorun-headless/harness.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/heap.h"
#include "base/json.h"
#include "base/log.h"
#include "base/values.h"
#include "core/kiosk_controller.h"
#include "platform/services.h"
#include "songs/sound_fonts.h"
#include "tools/melorun-headless/dialogs.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>

namespace melorun::headless {

// Goes through maps and lists recursively, so bytes nested at any depth are wrapped too. The three
// bytes 01 02 03 become {"$bytes":"AQID"}. WireWriter::value writes the same forms as text, so a
// change to one must be made in the other.
QJsonValue toWire(const QVariant& value)
{
    if (isBytes(value))
        return QJsonObject{{"$bytes", QString::fromLatin1(value.toByteArray().toBase64())}};
    if (isMap(value)) {
        QJsonObject obj;
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj.insert(it.key(), toWire(it.value()));
        return obj;
    }
    if (isList(value)) {
        QJsonArray arr;
        for (const QVariant& e : value.toList())
            arr.append(toWire(e));
        return arr;
    }
    return toJson(value);
}

QVariant fromWire(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject obj = value.toObject();
        // Only an object with this single key and a string value is read as bytes.
        // {"$bytes":"AQID","n":1} stays a map with two entries.
        if (obj.size() == 1 && obj.contains("$bytes") && obj.value("$bytes").isString())
            return QByteArray::fromBase64(obj.value("$bytes").toString().toLatin1());
        QVariantMap m;
        for (auto it = obj.begin(); it != obj.end(); ++it)
            m.insert(it.key(), fromWire(it.value()));
        return m;
    }
    if (value.isArray()) {
        QVariantList l;
        for (const QJsonValue& e : value.toArray())
            l.append(fromWire(e));
        return l;
    }
    return fromJson(value);
}

namespace {

// Writes a channel value as wire JSON straight to standard output, piece by
// piece: an answer of a hundred thousand rows never exists as a JSON document
// (nor as one long text) beside the rows themselves.
class WireWriter {
public:
    // Collects small pieces so that standard output gets few large writes. The size is checked
    // after appending, so the buffer can pass 64 KiB by the length of one piece.
    void raw(QByteArrayView text)
    {
        m_buffer.append(text);
        if (m_buffer.size() >= 64 * 1024)
            flush();
    }

    void value(const QVariant& v)
    {
        if (isBytes(v)) {
            raw("{\"$bytes\":\"");
            raw(v.toByteArray().toBase64());
            raw("\"}");
        } else if (isMap(v)) {
            const QVariantMap m = v.toMap();
            raw("{");
            for (auto it = m.begin(); it != m.end(); ++it) {
                if (it != m.begin())
                    raw(",");
                // The key goes through the JSON writer as well, which adds the quotes and escapes
                // special characters.
                raw(compactJson(it.key()));
                raw(":");
                value(it.value());
            }
            raw("}");
        } else if (isList(v)) {
            const QVariantList l = v.toList();
            raw("[");
            for (qsizetype i = 0; i < l.size(); ++i) {
                if (i)
                    raw(",");
                value(l.at(i));
            }
            raw("]");
        } else {
            // Texts, numbers, flags and null as the JSON writer gives them.
            raw(compactJson(v));
        }
    }

    // There is no destructor that does this: whoever uses the writer must call it after the last
    // piece, or the rest of the text is lost. It hands the bytes to stdio only; fflush must still
    // push them out.
    void flush()
    {
        std::fwrite(m_buffer.constData(), 1, size_t(m_buffer.size()), stdout);
        m_buffer.clear();
    }

private:
    QByteArray m_buffer;
};

} // namespace

void writeResultLine(const QJsonValue& id, const QVariant& result)
{
    // Other threads' lines wait until this one is out whole.
#ifdef _WIN32
    _lock_file(stdout);
#else
    // The lock belongs to the thread and may be taken again by it, so the fwrite calls made below
    // do not block on it.
    flockfile(stdout);
#endif
    WireWriter out;
    out.raw("{\"id\":");
    // The id passes through the same writer as the result, so a text, a number or null comes back
    // as JSON of its own kind.
    out.value(fromJson(id));
    out.raw(",\"result\":");
    out.value(result);
    out.raw("}\n");
    out.flush();
    // Must come before the unlock and empties stdio's own buffer, so that a program reading
    // through a pipe gets the answer now and not when the buffer fills.
    std::fflush(stdout);
#ifdef _WIN32
    _unlock_file(stdout);
#else
    funlockfile(stdout);
#endif
}

void writeLine(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs on the reader's thread and only emits signals. A last line without a newline is still
// delivered. finished_input comes after every lineRead, and the queued connections keep that
// order, so onEndOfInput runs when all lines have been handled.
void StdinReader::run()
{
    std::string line;
    while (std::getline(std::cin, line))
        emit lineRead(QString::fromStdString(line));
    emit finished_input();
}

Harness::Harness(QStringList arguments, QObject* parent) : QObject(parent), m_arguments(std::move(arguments)) {}

Harness::~Harness()
{
    if (m_reader) {
        // A reader whose input has ended finishes by itself; cancelling it
        // during its clean-up would abort the process. Only a reader still
        // blocked in a read is cancelled.
        if (!m_reader->wait(200)) {
            m_reader->terminate();
            m_reader->wait(1000);
        }
        // Destroying a QThread that is still running aborts the process, so a reader that did not
        // stop in time is left undeleted.
        if (m_reader->isFinished())
            delete m_reader;
    }
    setLogSink({});
}

void Harness::start()
{
    setLogSink([](const QString& text) { writeLine(QJsonObject{{"log", text}}); });
    // The clock, the SoundFont path and the dialogs are all put in place before the controller is
    // created, so that it finds them from its first step.
    if (m_arguments.contains(QStringLiteral("--fake-clock"))) {
        m_fakeClock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
        setCurrentClock(m_fakeClock.get());
    }
    // --built-in-sound-font=PATH plays with another file as the built-in SoundFont.
    for (const QString& argument : m_arguments) {
        if (argument.startsWith(QLatin1String("--built-in-sound-font=")))
            setBuiltInSoundFontPath(argument.section(QLatin1Char('='), 1));
    }
    // Dialogs answer from the script of "dialogs" requests.
    m_dialogs = std::make_shared<ScriptedDialogs>([](const QJsonObject& line) { writeLine(line); });
    // One object serves both kinds, so file and print dialogs draw on the same queue of answers.
    PlatformServices::instance().provide<FileDialogs>(FileDialogs::kind, m_dialogs);
    PlatformServices::instance().provide<PrintDialog>(PrintDialog::kind, m_dialogs);
    // --hold-scan-at=FOLDER: a library scan stops when it comes to that
    // folder, until {"harness":"releaseScan"}, so that a test can act while a
    // scan is certainly running.
    for (const QString& argument : m_arguments) {
        if (argument.startsWith(QLatin1String("--hold-scan-at=")))
            m_holdScanAt = argument.section(QLatin1Char('='), 1);
    }
    ControllerOptions options;
    options.mediaOutput = false;
    m_controller = std::make_unique<KioskController>(options);
    // The start-up scan is reading its first folder now; it reports the next
    // one to this handler.
    if (!m_holdScanAt.isEmpty())
        installAdminHandler(false);

    m_reader = new StdinReader();
    // Connected before the thread starts, so that no line is missed. Queued delivery runs the
    // handlers on the harness's thread, which is why m_pending and m_inputDone need no lock.
    connect(m_reader, &StdinReader::lineRead, this, &Harness::onLine, Qt::QueuedConnection);
    connect(m_reader, &StdinReader::finished_input, this, &Harness::onEndOfInput, Qt::QueuedConnection);
    m_reader->start();
}

// Any name other than "admin", an empty one included, means the home channel.
WindowChannel* Harness::channelFor(const QString& channel) const
{
    return channel == QStringLiteral("admin") ? m_controller->adminChannel() : m_controller->homeChannel();
}

void Harness::installAdminHandler(bool writePushes)
{
    m_controller->adminChannel()->setWindowHandler([this, writePushes](const QString& message, const QVariant& payload) {
        return adminPush(writePushes, message, payload);
    });
}

// The parameters are taken by value because the coroutine can outlast the handler call whose
// references it was given.
QCoro::Task<void> Harness::adminPush(bool writePushes, QString name, QVariant payload)
{
    if (writePushes)
        writeLine(QJsonObject{{"push", name}, {"channel", "admin"}, {"payload", toWire(payload)}});
    const QVariantMap progress = payload.toMap();
    if (m_holdScanAt.isEmpty() || name != QStringLiteral("downloadProgress")
        || progress.value(QStringLiteral("title")) != QStringLiteral("Reading song folders")
        || progress.value(QStringLiteral("currentTitle")) != m_holdScanAt)
        co_return;
    writeLine(QJsonObject{{"held", "scan"}, {"folder", m_holdScanAt}});
    // The push handler's task stays unfinished until the signal comes, and this is what holds the
    // scan. A release sent before the scan gets here is not missed, as it has emptied m_holdScanAt
    // and the test above returns first.
    co_await qCoro(this, &Harness::scanReleased);
}

void Harness::attach(const QString& channel)
{
    if (channel == QStringLiteral("admin")) {
        // Replaces the handler set at the start. Both go through adminPush, so a scan can still be
        // held after attaching.
        installAdminHandler(true);
        return;
    }
    const QString name = QStringLiteral("home");
    channelFor(name)->setWindowHandler([name](const QString& message, const QVariant& payload) -> QCoro::Task<void> {
        writeLine(QJsonObject{{"push", message}, {"channel", name}, {"payload", toWire(payload)}});
        // Writing is done by now, so the handler returns a task that is already complete and the
        // sender does not wait.
        return []() -> QCoro::Task<void> { co_return; }();
    });
}

void Harness::onLine(const QString& line)
{
    if (line.trimmed().isEmpty())
        return;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &err);
    if (!doc.isObject()) {
        writeLine(QJsonObject{{"error", QJsonObject{{"code", "BAD_REQUEST"}, {"message", err.errorString()}}}});
        return;
    }
    const QJsonObject obj = doc.object();
    const QJsonValue id = obj.value("id");
    const QString harness = obj.value("harness").toString();
    if (!harness.isEmpty()) {
        if (harness == QStringLiteral("attach")) {
            attach(obj.value("channel").toString());
            writeLine(QJsonObject{{"id", id}, {"result", QJsonValue::Null}});
        } else if (harness == QStringLiteral("wait")) {
            runWait(id, qint64(obj.value("ms").toDouble()));
        } else if (harness == QStringLiteral("advance")) {
            if (m_fakeClock) {
                m_fakeClock->advance(qint64(obj.value("ms").toDouble()));
                writeLine(QJsonObject{{"id", id}, {"result", QJsonValue::Null}});
            } else {
                writeLine(QJsonObject{{"id", id},
                                      {"error", QJsonObject{{"code", "BAD_REQUEST"}, {"message", "Start with --fake-clock to advance time."}}}});
            }
        } else if (harness == QStringLiteral("dialogs")) {
            m_dialogs->queueAnswers(obj.value("answers").toArray());
            writeLine(QJsonObject{{"id", id}, {"result", QJsonValue::Null}});
        } else if (harness == QStringLiteral("releaseScan")) {
            // Cleared before the signal, so that a scan resumed by it is not held again if the
            // same folder is reported once more.
            m_holdScanAt.clear();
            emit scanReleased();
            writeLine(QJsonObject{{"id", id}, {"result", QJsonValue::Null}});
        } else if (harness == QStringLiteral("quit")) {
            writeLine(QJsonObject{{"id", id}, {"result", QJsonValue::Null}});
            // Leaves the event loop without looking at m_pending, unlike the end of input, which
            // waits for running commands.
            QCoreApplication::exit(0);
        } else {
            writeLine(QJsonObject{{"id", id},
                                  {"error", QJsonObject{{"code", "BAD_REQUEST"}, {"message", "Unknown harness request: " + harness}}}});
        }
        return;
    }
    // The task is not awaited, so later lines are handled while this command is suspended. Answers
    // can therefore come in another order than the requests, and the id tells which is which.
    runCommand(id, obj.value("channel").toString(), obj.value("command").toString(), fromWire(obj.value("args")));
}

QCoro::Task<void> Harness::runWait(QJsonValue id, qint64 ms)
{
    // Counted before the first suspension: if the input ends during a wait of 500 ms, maybeQuit
    // finds 1 here and the program stays until the answer is written.
    ++m_pending;
    QTimer timer;
    timer.setSingleShot(true);
    // QTimer takes an int, so the time is held between 0 and INT_MAX; a wait of -5 ends as soon as
    // the event loop runs.
    timer.start(int(qBound<qint64>(0, ms, qint64(INT_MAX))));
    co_await timer;
    writeLine(QJsonObject{{"id", id}, {"result", QJsonValue::Null}});
    --m_pending;
    maybeQuit();
}

QCoro::Task<void> Harness::runCommand(QJsonValue id, QString channel, QString command, QVariant args)
{
    ++m_pending;
    WindowChannel* target = channelFor(channel);
    try {
        // The result lives only inside the try block, so it is already destroyed when
        // returnFreedMemory runs below.
        const QVariant result = co_await target->invoke(command, args);
        writeResultLine(id, result);
    } catch (const CommandError& e) {
        writeLine(QJsonObject{{"id", id}, {"error", QJsonObject{{"code", e.code}, {"message", e.message}}}});
    } catch (...) {
        writeLine(QJsonObject{{"id", id},
                              {"error", QJsonObject{{"code", "ERROR"}, {"message", errorText(std::current_exception())}}}});
    }
    // As the kiosk does once a large answer has been taken in (a long server
    // song list): what it no longer holds goes back to the system.
    returnFreedMemory();
    --m_pending;
    maybeQuit();
}

void Harness::onEndOfInput()
{
    m_inputDone = true;
    maybeQuit();
}

// Must be called after each change that could meet the condition: when the input ends and after
// every decrease of m_pending.
void Harness::maybeQuit()
{
    if (m_inputDone && m_pending == 0)
        QCoreApplication::exit(0);
}

} // namespace melorun::headless

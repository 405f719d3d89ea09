/*
 * Drives the headless program as a child process, exchanging one JSON object per line over its
 * standard streams. Requests are written with an id, and output is split into lines and kept in
 * arrival order as objects. The waiting methods search those kept lines while the Qt event loop
 * runs, so an answer that came before the wait began is still found. A test starts the process,
 * sends commands, waits for answers, pushes or logs, and finally closes the input to end it.
 */
#include "support/headless_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

#include <cstdio>

namespace melorun::test {

HeadlessProcess::HeadlessProcess()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
}

// A test that stops early leaves the tool running; it is killed here and given up to five seconds
// to go.
HeadlessProcess::~HeadlessProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HeadlessProcess::start(const QStringList& arguments, const QProcessEnvironment& extraEnv)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : extraEnv.keys())
        env.insert(key, extraEnv.value(key));
    // Set after the caller's variables, so they cannot override it and the tool opens no real
    // window.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    // Both streams are connected before the start, so no early output is missed.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readAvailable(); });
    // What the tool says on its error stream (a sanitizer's report, say) is
    // kept, the end of it, to show when the tool ends badly.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
        m_errors.append(m_process.readAllStandardError());
        if (m_errors.size() > kKeptErrorBytes)
            m_errors.remove(0, m_errors.size() - kKeptErrorBytes);
    });
    m_process.start(QStringLiteral(MELORUN_BIN_DIR "/melorun-headless"), arguments);
    return m_process.waitForStarted(10000);
}

// Output arrives in arbitrary pieces, so only text up to a newline is taken and the rest stays
// buffered. After {"a":1}, a newline and {"b", one object is added and {"b" waits for its
// remainder. A line that is not a JSON object is kept under "raw"; blank lines are dropped.
void HeadlessProcess::readAvailable()
{
    m_buffer.append(m_process.readAllStandardOutput());
    for (;;) {
        const qsizetype nl = m_buffer.indexOf('\n');
        if (nl < 0)
            break;
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            m_lines.append(doc.object());
        else if (!line.trimmed().isEmpty())
            m_lines.append(QJsonObject{{"raw", QString::fromUtf8(line)}});
    }
}

int HeadlessProcess::send(QJsonObject request)
{
    // A caller's own id is kept and does not advance the counter, so it should not collide with a
    // generated one, or answers could be mistaken for each other.
    if (!request.contains("id"))
        request.insert("id", m_nextId++);
    const int id = request.value("id").toInt();
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
    m_process.waitForBytesWritten(5000);
    return id;
}

int HeadlessProcess::command(const QString& channel, const QString& name, const QJsonValue& args)
{
    QJsonObject req{{"channel", channel}, {"command", name}};
    // An undefined value leaves "args" out altogether, whereas a JSON null is sent as null.
    if (!args.isUndefined())
        req.insert("args", args);
    return send(req);
}

int HeadlessProcess::attach(const QString& channel)
{
    const int id = send(QJsonObject{{"harness", "attach"}, {"channel", channel}});
    // Waits so that later commands follow the attach, but the answer itself is dropped; the
    // returned id lets a caller look it up.
    waitForAnswer(id);
    return id;
}

// Returns the first matching line at or after index "from", or an empty object on timeout or when
// the tool has ended. The position moves only forward, so each line is tested once.
QJsonObject HeadlessProcess::waitForLine(const std::function<bool(const QJsonObject&)>& match, int timeoutMs, int from)
{
    QDeadlineTimer deadline(timeoutMs);
    int checked = from;
    for (;;) {
        for (; checked < m_lines.size(); ++checked) {
            if (match(m_lines.at(checked)))
                return m_lines.at(checked);
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            // Output may have arrived between the last check and the exit or deadline, so it is
            // drained and searched once more before giving up.
            readAvailable();
            for (; checked < m_lines.size(); ++checked)
                if (match(m_lines.at(checked)))
                    return m_lines.at(checked);
            return {};
        }
        // Runs the event loop, which is what lets the read handler add new lines.
        QTest::qWait(5);
    }
}

QJsonObject HeadlessProcess::waitForAnswer(int id, int timeoutMs)
{
    return waitForLine([id](const QJsonObject& o) {
        // Needs a result or an error besides the id, so another line that carries the id is passed
        // over. An error counts as an answer, and the caller must tell them apart.
        return o.contains("id") && o.value("id").toInt() == id && (o.contains("result") || o.contains("error"));
    }, timeoutMs);
}

QJsonObject HeadlessProcess::call(const QString& channel, const QString& name, const QJsonValue& args, int timeoutMs)
{
    return waitForAnswer(command(channel, name, args), timeoutMs);
}

QJsonObject HeadlessProcess::waitForPush(const QString& channel, const QString& name, int timeoutMs, int from)
{
    return waitForLine([&](const QJsonObject& o) {
        return o.value("push").toString() == name && o.value("channel").toString() == channel;
    }, timeoutMs, from);
}

QJsonObject HeadlessProcess::waitForLog(const QString& prefix, int timeoutMs, int from)
{
    return waitForLine([&](const QJsonObject& o) { return o.value("log").toString().startsWith(prefix); }, timeoutMs, from);
}

// Does not wait: it covers only the lines read so far.
QList<QJsonObject> HeadlessProcess::pushes(const QString& channel, const QString& name) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : m_lines)
        if (o.value("push").toString() == name && o.value("channel").toString() == channel)
            out.append(o);
    return out;
}

int HeadlessProcess::finish(int timeoutMs)
{
    // Ends the tool's standard input, which is its signal to finish.
    m_process.closeWriteChannel();
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    readAvailable();
    m_errors.append(m_process.readAllStandardError());
    // Still running at the deadline gives -1; the process is not killed here but in the
    // destructor.
    const int code = m_process.state() != QProcess::NotRunning ? -1 : m_process.exitCode();
    if (code != 0)
        std::fprintf(stderr, "melorun-headless ended with %d; its error output:\n%s\n", code,
                     m_errors.right(kKeptErrorBytes).constData());
    return code;
}

} // namespace melorun::test

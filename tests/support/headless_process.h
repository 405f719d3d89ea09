#pragma once

// Drives build/bin/melorun-headless as a child process over its JSON lines.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>

namespace melorun::test {

class HeadlessProcess {
public:
    HeadlessProcess();
    ~HeadlessProcess();

    // Starts the tool with the test process's environment plus `extraEnv`.
    bool start(const QStringList& arguments = {}, const QProcessEnvironment& extraEnv = {});

    // Sends one request object; returns its id (set when absent).
    int send(QJsonObject request);
    int command(const QString& channel, const QString& name, const QJsonValue& args = QJsonValue());
    int attach(const QString& channel);

    // The answer to a request id ({"id":…,"result":…} or {"id":…,"error":…});
    // an empty object on timeout.
    QJsonObject waitForAnswer(int id, int timeoutMs = 20000);
    // Sends a command and waits for its answer.
    QJsonObject call(const QString& channel, const QString& name, const QJsonValue& args = QJsonValue(), int timeoutMs = 20000);

    // The first line at or after index `from` that matches; empty on timeout.
    QJsonObject waitForLine(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 20000, int from = 0);
    QJsonObject waitForPush(const QString& channel, const QString& name, int timeoutMs = 20000, int from = 0);
    QJsonObject waitForLog(const QString& prefix, int timeoutMs = 20000, int from = 0);

    // Every line read so far, in order.
    const QList<QJsonObject>& lines() const { return m_lines; }
    QList<QJsonObject> pushes(const QString& channel, const QString& name) const;

    // Closes stdin and waits for the exit; returns the exit code (-1 on timeout).
    int finish(int timeoutMs = 20000);
    QProcess& process() { return m_process; }

private:
    void readAvailable();
    QProcess m_process;
    QByteArray m_buffer;
    static constexpr qsizetype kKeptErrorBytes = 64 * 1024;
    QByteArray m_errors;
    QList<QJsonObject> m_lines;
    int m_nextId = 1000;
};

} // namespace melorun::test

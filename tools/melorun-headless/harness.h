#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>

namespace melorun {
class FakeClock;
class KioskController;
class WindowChannel;
}

namespace melorun::headless {

class ScriptedDialogs;

// Reads standard input line by line on its own thread.
class StdinReader : public QThread {
    Q_OBJECT
signals:
    void lineRead(const QString& line);
    void finished_input();

protected:
    void run() override;
};

class Harness : public QObject {
    Q_OBJECT
public:
    explicit Harness(QStringList arguments, QObject* parent = nullptr);
    ~Harness() override;
    void start();

signals:
    void scanReleased();

private:
    // The handler of the admin channel's pushes: written out once the test
    // attached the channel; a library scan's progress for the folder it is
    // told to stop at is held until "releaseScan".
    void installAdminHandler(bool writePushes);
    QCoro::Task<void> adminPush(bool writePushes, QString name, QVariant payload);
    void onLine(const QString& line);
    void onEndOfInput();
    void maybeQuit();
    QCoro::Task<void> runCommand(QJsonValue id, QString channel, QString command, QVariant args);
    QCoro::Task<void> runWait(QJsonValue id, qint64 ms);
    void attach(const QString& channel);
    WindowChannel* channelFor(const QString& channel) const;

    QStringList m_arguments;
    std::unique_ptr<FakeClock> m_fakeClock;
    std::shared_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<KioskController> m_controller;
    StdinReader* m_reader = nullptr;
    int m_pending = 0;
    bool m_inputDone = false;
    QString m_holdScanAt; // --hold-scan-at=FOLDER, until released
};

// Channel values on the wire: byte arrays travel as {"$bytes": "<base64>"}.
QJsonValue toWire(const QVariant& value);
QVariant fromWire(const QJsonValue& value);

// Writes one JSON object as a line on standard output.
void writeLine(const QJsonObject& object);
// Writes {"id": id, "result": result in wire form} as a line on standard
// output, written piece by piece while no other thread writes a line.
void writeResultLine(const QJsonValue& id, const QVariant& result);

} // namespace melorun::headless

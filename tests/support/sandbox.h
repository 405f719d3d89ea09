#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace melorun::test {

// A private HOME with XDG folders and recording stand-ins for the power and
// autostart commands first on PATH. Created once per test process.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();

    static Sandbox* instance();

    QString root() const { return m_dir.path(); }
    QString home() const;
    // File the stand-in commands append their argument lists to, one line per call.
    QString commandLog() const;
    // The lines of commandLog(), or empty when nothing ran.
    QStringList recordedCommands() const;

private:
    QTemporaryDir m_dir;
};

} // namespace melorun::test

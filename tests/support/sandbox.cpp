/*
 * Points the process's environment at a home folder inside a temporary directory, so that code
 * reading HOME or the XDG variables works there. The constructor makes the folders, sets the
 * variables, then writes the scripts and puts their folder first on PATH. A script started through
 * PATH appends to the log that recordedCommands() reads back.
 */
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace melorun::test {

namespace {
Sandbox* g_instance = nullptr;

void writeStandIn(const QString& dir, const QString& name, const QString& log)
{
    QFile f(dir + "/" + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&f);
    out << "#!/bin/sh\n"
        << "# Recording stand-in: never runs the real command.\n"
        << "echo \"" << name << " $*\" >> '" << log << "'\n"
        << "exit 0\n";
    f.close();
    // A newly written file has no execute bit, and without it a PATH lookup would pass over the
    // script and could reach the real command.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
} // namespace

Sandbox::Sandbox()
{
    g_instance = this;
    const QString h = home();
    for (const char* sub : {"/.local/share", "/.config", "/.cache", "/Documents", "/bin", "/tmp"})
        QDir().mkpath(h + sub);
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_DATA_HOME", (h + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (h + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (h + "/Documents").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (h + "/tmp").toUtf8());
    qunsetenv("APPDATA");
    qunsetenv("USERPROFILE");
    qunsetenv("COMPUTERNAME");
    qunsetenv("MELORUN_AUTOPLAY");
    const QString bin = h + "/bin";
    for (const char* cmd : {"shutdown", "reboot", "poweroff", "systemctl", "reg", "cmd", "powershell", "loginctl"})
        writeStandIn(bin, cmd, commandLog());
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
}

Sandbox::~Sandbox()
{
    // A newer sandbox may have taken over the pointer, which must then survive this one's end.
    if (g_instance == this)
        g_instance = nullptr;
}

Sandbox* Sandbox::instance() { return g_instance; }

QString Sandbox::home() const { return m_dir.path() + "/home"; }

QString Sandbox::commandLog() const { return m_dir.path() + "/commands.log"; }

QStringList Sandbox::recordedCommands() const
{
    QFile f(commandLog());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace melorun::test

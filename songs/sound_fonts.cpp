#include "songs/sound_fonts.h"

#include "base/assets.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <fluidsynth.h>

#include <mutex>
#include <thread>

#ifndef MELORUN_BUILTIN_SOUNDFONT
#define MELORUN_BUILTIN_SOUNDFONT "TimGM6mb.sf2"
#endif

namespace melorun {

namespace {

const QString kLoadFailed = QStringLiteral("The SoundFont could not be loaded.");

QMutex g_mutex;
QString g_builtInPath;
// Load answers by file identity (path, size, modification time).
QHash<QString, QString> g_loadProblems;

// The file as it is now; empty when there is no such file.
QString fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    return info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

void silenceFluidSynthLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A file that cannot be loaded is answered as a problem text; the
        // library's own messages would only clutter the kiosk's output.
        for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

// Loads the font the way a render does, into a synthesizer of its own.
QString loadWithSynth(const QString& path)
{
    silenceFluidSynthLog();
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings)
        return QStringLiteral("The synthesizer could not be started.");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    QString problem;
    if (!synth)
        problem = QStringLiteral("The synthesizer could not be started.");
    else if (fluid_synth_sfload(synth, QFile::encodeName(path).constData(), 0) == FLUID_FAILED)
        problem = kLoadFailed;
    if (synth)
        delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return problem;
}

} // namespace

QString builtInSoundFontPath()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_builtInPath.isEmpty())
            return g_builtInPath;
    }
    const QString configured = QStringLiteral(MELORUN_BUILTIN_SOUNDFONT);
    if (QDir::isAbsolutePath(configured))
        return configured;
    const QString folder = moduleFolder();
    const QString beside = folder + QLatin1Char('/') + configured;
    const QString inData = folder + QStringLiteral("/data/") + configured;
    return QFileInfo(beside).isFile() || !QFileInfo(inData).isFile() ? beside : inData;
}

QString builtInSoundFontName()
{
    const QFileInfo file(builtInSoundFontPath());
    return file.isFile() ? file.fileName() : QString();
}

void setBuiltInSoundFontPath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_builtInPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QString soundFontLoadProblem(const QString& path)
{
    const QString identity = fileIdentity(path);
    if (identity.isEmpty())
        return QStringLiteral("The SoundFont file is missing.");
    {
        QMutexLocker lock(&g_mutex);
        const auto known = g_loadProblems.constFind(identity);
        if (known != g_loadProblems.constEnd())
            return *known;
    }
    // FluidSynth loads samples with OpenMP, whose runtime keeps an idle team
    // of threads for as long as the loading thread lives; a thread of its
    // own takes the team along when it ends (the renders do the same).
    QString problem;
    std::thread loader([&] { problem = loadWithSynth(path); });
    loader.join();
    QMutexLocker lock(&g_mutex);
    g_loadProblems.insert(identity, problem);
    return problem;
}

QCoro::Task<QString> soundFontLoadProblemInBackground(QString path)
{
    QFuture<QString> worker = QtConcurrent::run([path] { return soundFontLoadProblem(path); });
    const QString problem = co_await worker;
    co_return problem;
}

void noteSoundFontLoadFailure(const QString& path)
{
    const QString identity = fileIdentity(path);
    if (identity.isEmpty())
        return;
    QMutexLocker lock(&g_mutex);
    g_loadProblems.insert(identity, kLoadFailed);
}

bool isKnownUnloadableSoundFont(const QString& path)
{
    const QString identity = fileIdentity(path);
    QMutexLocker lock(&g_mutex);
    const auto known = g_loadProblems.constFind(identity);
    return known != g_loadProblems.constEnd() && !known->isEmpty();
}

} // namespace melorun

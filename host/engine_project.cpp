#include "host/engine_project.h"

#include "host/utf8_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>

namespace melorun {

EngineProject makeEngineProject(const QString& dataFolder)
{
    EngineProject project;
    project.assetsPath = dataFolder + QStringLiteral("/app_assets");
#ifdef Q_OS_WIN
    project.modulePath = dataFolder + QStringLiteral("/app.dll");
#else
    project.modulePath = dataFolder + QStringLiteral("/libapp.so");
#endif
    return project;
}

QString programRelativePath(const QString& relative)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative);
}

std::vector<std::string> commandLineArgumentsUtf8(int argc, const char* const* argv)
{
    // The arguments arrive as UTF-8 bytes; they pass through UTF-16 so the
    // same rules hold as for the wide command line on Windows.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(argv[i] ? argv[i] : ""));
        if (decoder.hasError()) {
            arguments.emplace_back();
            continue;
        }
        arguments.push_back(toUtf8(std::u16string_view(QStringView(text).utf16(), size_t(text.size()))));
    }
    return arguments;
}

} // namespace melorun

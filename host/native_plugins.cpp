/*
 * Offers a fixed list of plug-in kinds to the module's registration function, one call per kind. A
 * refusal does not stop the loop; the refused kinds are collected for the caller.
 */
#include "host/native_plugins.h"

namespace melorun {

const QStringList& nativePluginKinds()
{
    using namespace pluginkind;
    static const QStringList kinds{
        QString::fromLatin1(fileDialogs),    QString::fromLatin1(serialPort),  QString::fromLatin1(mediaLibraries),
        QString::fromLatin1(mediaVideoOutput), QString::fromLatin1(pdfPrinting), QString::fromLatin1(screenInfo),
        QString::fromLatin1(windowManagement),
    };
    return kinds;
}

QStringList registerNativePlugins(MelorunRegisterPluginFunction registerPlugin, QWidget* window)
{
    QStringList refused;
    for (const QString& kind : nativePluginKinds()) {
        const QByteArray name = kind.toLatin1();
        // The registrar borrows the bytes of name, which are gone after this round of the loop.
        const MelorunPluginRegistrar registrar{name.constData(), window};
        if (registerPlugin(&registrar) != 0)
            refused.append(kind);
    }
    return refused;
}

} // namespace melorun

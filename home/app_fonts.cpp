/*
 * Loads the bundled fonts into Qt's font database, gives the text families substitutes for other
 * scripts, and builds the text and icon fonts the widgets draw with. Registration keeps its result
 * in function statics, so it needs a QGuiApplication to exist and belongs before the first use of
 * the bundled families.
 */
#include "home/app_fonts.h"

#include "base/log.h"
#include "base/assets.h"

#include <QDir>
#include <QFontDatabase>

namespace melorun {

const QStringList& scriptFallbackFamilies()
{
    static const QStringList families{
        QStringLiteral("Noto Sans"),       QStringLiteral("Noto Sans CJK JP"),  QStringLiteral("Noto Sans Thai"),
        QStringLiteral("Noto Sans Lao"),   QStringLiteral("Noto Sans Khmer"),   QStringLiteral("Noto Sans Myanmar"),
        QStringLiteral("Noto Sans Devanagari"), QStringLiteral("Noto Sans Bengali"), QStringLiteral("Noto Sans Tamil"),
        QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans Hebrew"), QStringLiteral("Noto Sans Georgian"),
        QStringLiteral("Noto Sans Armenian"), QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans"),
    };
    return families;
}

QStringList registerAppFonts()
{
    static bool done = false;
    static QStringList families;
    if (done)
        return families;
    const QString folder = appAssetsFolder();
    // Returning before the flag is set means a missing folder is not final: the next call looks
    // for it again.
    if (folder.isEmpty()) {
        logFailure(QStringLiteral("font registration"), QStringLiteral("the application assets were not found"));
        return families;
    }
    // Set before the files are read, so a font that fails below is logged once and not tried
    // again.
    done = true;
    const QDir dir(folder + QStringLiteral("/fonts"));
    // Sorting by name keeps the order of the returned families independent of the file system.
    const QStringList files = dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            logFailure(QStringLiteral("font registration"), file);
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families.append(family);
    }
    // The bundled fonts cover Latin only: titles and lyrics in other scripts
    // take their characters from the installed script fonts, never boxes.
    for (const QString& family : families)
        if (family != QLatin1String(kIconFontFamily))
            QFont::insertSubstitutions(family, scriptFallbackFamilies());
    return families;
}

QFont uiFont(int pixelSize, QFont::Weight weight)
{
    QFont f;
    // DejaVu Sans is tried next when the first family is not available.
    f.setFamilies({QString::fromLatin1(kUiFontFamily), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont iconFont(int pixelSize)
{
    QFont f(QString::fromLatin1(kIconFontFamily));
    f.setPixelSize(pixelSize);
    // Without this Qt could draw a code point the icon font lacks from some unrelated font.
    // Registration likewise gives this family no substitutes.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

} // namespace melorun

// The lyric style the screens draw with, from the kar* settings.
#include "core/kiosk_controller.h"

#include "songs/kar_style.h"

namespace melorun {

// Built anew on each call, so a changed setting shows in the next map without any cache to reset.
QVariantMap KioskController::karStyleMap() const
{
    // Settings are passed on unclamped; the reader clamps. A missing colour
    // reads as 0, every other missing value as the style's default.
    const KarStyle d;
    // The three helpers wrap their results in QVariant, the value type of the map. QLatin1String
    // passes the key's bytes on as Latin-1, so keys should stay plain ASCII.
    auto colour = [this](const char* key) { return QVariant(getInt(QLatin1String(key), 0)); };
    // The fallback comes from d, which keeps the defaults in KarStyle alone; a default changed
    // there needs no edit here.
    auto integer = [this](const char* key, qint64 def) { return QVariant(getInt(QLatin1String(key), def)); };
    auto flag = [this](const char* key, bool def) { return QVariant(getBool(QLatin1String(key), def)); };
    // Left are the names the reader looks up, right the stored settings. They differ by more than
    // the prefix ("lyric" comes from karLyricColor), so renaming either side needs its counterpart
    // checked. With no clamping, a karTextSize of 9999 leaves as 9999.
    return {
        {QStringLiteral("lyric"), colour("karLyricColor")},
        {QStringLiteral("highlight"), colour("karHighlightColor")},
        {QStringLiteral("title"), colour("karTitleColor")},
        {QStringLiteral("singer"), colour("karSingerColor")},
        {QStringLiteral("cardSeconds"), integer("karCardSeconds", d.cardSeconds)},
        {QStringLiteral("leadSeconds"), integer("karLeadSeconds", d.leadSeconds)},
        {QStringLiteral("countdown"), flag("karCountdown", d.countdown)},
        {QStringLiteral("countdownPos"), integer("karCountdownPos", d.countdownPos)},
        {QStringLiteral("tempoEnabled"), flag("karTempoEnabled", d.tempoEnabled)},
        {QStringLiteral("songbookCard"), flag("karSongbookCard", d.songbookCard)},
        {QStringLiteral("score"), colour("karScoreColor")},
        {QStringLiteral("layout"), integer("karLayout", d.layout)},
        {QStringLiteral("lineLength"), integer("karLineLength", d.lineLength)},
        {QStringLiteral("holdMs"), integer("karHoldMs", d.holdMs)},
        {QStringLiteral("readAhead"), flag("karReadAhead", d.readAhead)},
        {QStringLiteral("textSize"), integer("karTextSize", d.textSize)},
        {QStringLiteral("outline"), integer("karOutline", d.outline)},
        {QStringLiteral("font"), getString(QStringLiteral("karFont"), d.font)},
    };
}

} // namespace melorun

#pragma once

// The lyric style of the customer screen: colours, title-card and lead-in
// times, countdown, row layout, line length, hold time, read-ahead, text
// size, outline and font. The controller sends it as a map built from the
// kar* settings; the screens read the map back with KarStyle::fromMap.

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace melorun {

// One lyric font: the key stored in the settings, the name shown to the
// operator and the font family of the application's assets.
struct KarFont {
    QString key;
    QString name;
    QString family;
};

// The lyric fonts in the order the operator sees them; "riffic" first.
const QList<KarFont>& karFonts();

// The fields copyWith replaces; unset ones are copied from the style.
struct KarStyleChanges;

struct KarStyle {
    quint32 lyric = 0xFFFFFFFF;      // words not yet sung (ARGB)
    quint32 highlight = 0xFFFF7A1A;  // the wipe and the countdown numbers
    quint32 title = 0xFFFFFFFF;      // song title on the title card
    quint32 singer = 0xFFFFB347;     // the singer line of the title card
    qint64 cardSeconds = 4;          // 0..10; 0 = no title card
    qint64 leadSeconds = 5;          // 0..10; lead-in before the first line and after long gaps
    bool countdown = true;           // countdown numbers before the first line and in long gaps
    qint64 countdownPos = 0;         // 0 large in the middle, 1 small above the rows
    bool tempoEnabled = false;       // Key and Temp buttons on the customer screen
    bool songbookCard = false;       // matching songs beside a typed song-book number
    quint32 score = 0xFFFFFFFF;      // the score number
    qint64 layout = 1;               // 0 centred, 1 staggered, 2 left
    qint64 lineLength = 1;           // 0 file's lines, 1 joined up to 30, 2 up to 42 characters
    qint64 holdMs = 1200;            // 300..3000: how long a sung line stays in its row
    bool readAhead = true;           // a sung line may leave early for the line after next
    qint64 textSize = 1;             // 0..2: size factor 0.85, 1.0, 1.2
    qint64 outline = 1;              // 0..2: outline 0.10, 0.16, 0.24 of the font size
    QString font = QStringLiteral("riffic");

    // The map keys in field order.
    static const QStringList& keys();

    // The style of a map. A missing key (or null) takes the default; numbers
    // are truncated, integer fields clamped to their ranges; a colour that is
    // not a number takes its default; a font key not in the font table gives
    // "riffic". A value of another type than its field's throws StateError.
    static KarStyle fromMap(const QVariantMap& map);
    // Null gives the default style; a map is read as above; anything else throws.
    static KarStyle fromMap(const QVariant& value);

    KarStyle copyWith(const KarStyleChanges& changes) const;

    // The lyric size factor and the outline width per font size.
    double textScale() const;
    double outlineFactor() const;
    // Characters up to which short lines are joined; 0 when lines are kept as they are.
    int joinLimit() const;

    bool operator==(const KarStyle&) const = default;
};

struct KarStyleChanges {
    std::optional<quint32> lyric{};
    std::optional<quint32> highlight{};
    std::optional<quint32> title{};
    std::optional<quint32> singer{};
    std::optional<qint64> cardSeconds{};
    std::optional<qint64> leadSeconds{};
    std::optional<bool> countdown{};
    std::optional<qint64> countdownPos{};
    std::optional<bool> tempoEnabled{};
    std::optional<bool> songbookCard{};
    std::optional<quint32> score{};
    std::optional<qint64> layout{};
    std::optional<qint64> lineLength{};
    std::optional<qint64> holdMs{};
    std::optional<bool> readAhead{};
    std::optional<qint64> textSize{};
    std::optional<qint64> outline{};
    std::optional<QString> font{};
};

// One hash over the fields in order, consistent with ==.
size_t qHash(const KarStyle& style, size_t seed = 0) noexcept;

// The font family of the style's font key; that of "riffic" for an unknown key.
QString fontFamilyFor(const KarStyle& style);

} // namespace melorun

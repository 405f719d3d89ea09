#pragma once

// The light look of the operator console: brand blue on a pale page, white
// cards and a dark navigation panel, plus the icons it draws.

#include <QColor>
#include <QList>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace melorun {

namespace adminColors {
inline const QColor brand{0xFF2563EBu};
inline const QColor brandPale{0xFFE8EFFEu};
inline const QColor success{0xFF16A66Au};
// Deep enough to read on its pale fill and on white.
inline const QColor positive{0xFF047857u};
inline const QColor positivePale{0xFFE7F6EEu};
inline const QColor page{0xFFF3F6FBu};
inline const QColor card{0xFFFFFFFFu};
inline const QColor cardBorder{0xFFE2E8F0u};
inline const QColor text{0xFF0F172Au};      // near-black
inline const QColor textMuted{0xFF556477u};
// Blue text on pale blue (notes, secondary buttons, chosen options).
inline const QColor brandText{0xFF1D4ED8u};
// Green text, such as the sales count (the success green itself stays for badges).
inline const QColor successText{0xFF047857u};
inline const QColor errorText{0xFFB91C1Cu};
inline const QColor warning{0xFFF59E0Bu};
// Status texts on their own pale pill.
inline const QColor successPillText{0xFF166534u};
inline const QColor warningPillText{0xFF92400Eu};
inline const QColor disabled{0xFFCBD5E1u}; // a switch's off track
inline const QColor disabledFill{0xFFE2E8F0u};
inline const QColor disabledText{0xFF475569u};
inline const QColor nav{0xFF0F172Au};
inline const QColor navText{0xFFCBD5E1u};
inline const QColor navSelected{0xFF1E3A8Au};
inline const QColor messageBar{0xFF1F2937u};
// The Mixer's dark panel.
inline const QColor mixerPanel{0xFF1B1F2Au};
inline const QColor mixerChip{0xFF2A3040u};
inline const QColor mixerPanelText{0xFFCBD5E1u};
inline const QColor mixerAccent{0xFFFF7A1Au};
inline const QColor scrim = QColor::fromRgba(0x8A0F172Au);
} // namespace adminColors

// A text colour and the colour it is drawn on, as the console uses them.
struct AdminTextPair {
    QString use;
    QColor text;
    QColor background;
};
// Every text/background pair of the console's look, so that each can be
// checked for legibility.
const QList<AdminTextPair>& adminTextPairs();
// The contrast ratio of two colours (1 to 21), from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);
// The colour seen when colour is laid with its alpha over background.
QColor blendOver(const QColor& colour, const QColor& background);
// The pale pill behind a status text of that colour.
QColor pillFill(const QColor& status);
// The text colour of a status pill: a deep variant of the status colour.
QColor pillText(const QColor& status);

// Material Icons code points the console draws.
namespace adminIcons {
inline constexpr char16_t attachMoney = 0xe227;
inline constexpr char16_t libraryMusic = 0xe030;
inline constexpr char16_t menuBook = 0xea19;
inline constexpr char16_t movie = 0xe02c;
inline constexpr char16_t palette = 0xe40a;
inline constexpr char16_t tune = 0xe429;
inline constexpr char16_t equalizer = 0xe01d;
inline constexpr char16_t phoneRemote = 0xe32c; // a smartphone: the remote is an app on a phone
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t bluetoothConnected = 0xe1a8;
inline constexpr char16_t dns = 0xe875;
inline constexpr char16_t systemUpdate = 0xe62a;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t shield = 0xe9e0;
inline constexpr char16_t home = 0xe88a;
inline constexpr char16_t menu = 0xe5d2;
inline constexpr char16_t adminPanel = 0xef3d;
inline constexpr char16_t savings = 0xe2eb;
inline constexpr char16_t barChart = 0xe26b;
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t save = 0xe161;
inline constexpr char16_t build = 0xe869;
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t construction = 0xea3c;
} // namespace adminIcons

inline QString iconText(char16_t codePoint) { return QString(QChar(codePoint)); }

// The console's palette and font on a widget (the page background).
void applyAdminTheme(QWidget* widget);
// Draws one icon centred in the rectangle.
void paintIcon(QPainter& painter, const QRectF& rect, char16_t icon, const QColor& color, int pixelSize);

} // namespace melorun

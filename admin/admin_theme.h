#pragma once

// The light look of the operator console: brand blue on a pale page, white
// cards and a dark navigation panel, plus the icons it draws.

#include <QColor>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace melorun {

namespace adminColors {
inline const QColor brand{0xFF2563EBu};
inline const QColor brandPale{0xFFE8EFFEu};
inline const QColor success{0xFF16A66Au};
inline const QColor positive{0xFF159455u};
inline const QColor positivePale{0xFFE7F6EEu};
inline const QColor page{0xFFF3F6FBu};
inline const QColor card{0xFFFFFFFFu};
inline const QColor cardBorder{0xFFE2E8F0u};
inline const QColor text{0xFF0F172Au};      // near-black
inline const QColor textMuted{0xFF64748Bu};
inline const QColor disabled{0xFFCBD5E1u};
inline const QColor disabledText{0xFF94A3B8u};
inline const QColor nav{0xFF0F172Au};
inline const QColor navText{0xFFCBD5E1u};
inline const QColor navSelected{0xFF1E3A8Au};
inline const QColor messageBar{0xFF1F2937u};
inline const QColor scrim = QColor::fromRgba(0x8A0F172Au);
} // namespace adminColors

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

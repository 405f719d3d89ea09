/*
 * Works out the console's derived colours and applies its look to widgets and painters. Pill fills
 * are mixed down to opaque colours by blendOver, so that contrastRatio can measure a pill's text
 * against what is really seen. adminTextPairs gathers the fixed colours and these derived ones in
 * one table for such a check. Nothing here changes shared state apart from building that table
 * once.
 */
#include "admin/admin_theme.h"

#include "home/app_fonts.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace melorun {

// The order of the two colours does not matter, since the lighter one always goes on top. White on
// black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1. Alpha is ignored, so blend a
// translucent colour first.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, because luminance adds up only in linear light: a channel of 0.5
        // becomes about 0.214.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The result is opaque and the background's own alpha is not looked at. Black at alpha 0.14 over
// white gives 0.86 in each channel.
QColor blendOver(const QColor& colour, const QColor& background)
{
    const double a = colour.alphaF();
    return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
                            colour.greenF() * a + background.greenF() * (1 - a),
                            colour.blueF() * a + background.blueF() * (1 - a));
}

QColor pillFill(const QColor& status)
{
    // Works on a copy, as the status colour itself must keep its full alpha. A red channel of 22
    // at 14% over the white card comes out near 222.
    QColor tint = status;
    tint.setAlphaF(0.14);
    return blendOver(tint, adminColors::card);
}

QColor pillText(const QColor& status)
{
    // Compares rgb() values, so alpha plays no part. Any status other than success or brand ends
    // up with the warning text.
    if (status.rgb() == adminColors::success.rgb())
        return adminColors::successPillText;
    if (status.rgb() == adminColors::brand.rgb())
        return adminColors::brandText;
    return adminColors::warningPillText;
}

const QList<AdminTextPair>& adminTextPairs()
{
    namespace c = adminColors;
    // Built on the first call and kept, so the returned reference stays valid. The pill rows call
    // pillText and pillFill, and so follow a change made there; the other rows must be kept in
    // step by hand.
    static const QList<AdminTextPair> pairs{
        {QStringLiteral("text on a card"), c::text, c::card},
        {QStringLiteral("text on the page"), c::text, c::page},
        {QStringLiteral("muted text on a card"), c::textMuted, c::card},
        {QStringLiteral("muted text on the page"), c::textMuted, c::page},
        {QStringLiteral("muted text on pale blue"), c::textMuted, c::brandPale},
        {QStringLiteral("blue text on a card"), c::brand, c::card},
        {QStringLiteral("blue text on the page"), c::brand, c::page},
        {QStringLiteral("note and chosen option on pale blue"), c::brandText, c::brandPale},
        {QStringLiteral("positive note"), c::positive, c::positivePale},
        {QStringLiteral("green value on a card"), c::successText, c::card},
        {QStringLiteral("error text on a card"), c::errorText, c::card},
        {QStringLiteral("primary button label"), Qt::white, c::brand},
        {QStringLiteral("secondary button label"), c::brandText, c::brandPale},
        {QStringLiteral("disabled button label"), c::disabledText, c::disabledFill},
        {QStringLiteral("disabled title on a card"), c::disabledText, c::card},
        {QStringLiteral("navigation entry"), c::navText, c::nav},
        {QStringLiteral("chosen navigation entry"), Qt::white, c::brand},
        {QStringLiteral("message bar"), Qt::white, c::messageBar},
        {QStringLiteral("connected pill"), pillText(c::success), pillFill(c::success)},
        {QStringLiteral("connecting pill"), pillText(c::brand), pillFill(c::brand)},
        {QStringLiteral("warning pill"), pillText(c::warning), pillFill(c::warning)},
        {QStringLiteral("mixer panel text"), c::mixerPanelText, c::mixerPanel},
        {QStringLiteral("mixer value"), c::mixerAccent, c::mixerPanel},
        {QStringLiteral("mixer preset chip"), c::mixerPanelText, c::mixerChip},
        {QStringLiteral("chosen mixer preset"), c::mixerPanel, c::mixerAccent},
    };
    return pairs;
}

void applyAdminTheme(QWidget* widget)
{
    // Starts from the widget's own palette, so roles not set below are kept. setColor without a
    // group sets the active, inactive and disabled colours alike.
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, adminColors::page);
    p.setColor(QPalette::WindowText, adminColors::text);
    p.setColor(QPalette::Base, adminColors::card);
    p.setColor(QPalette::Text, adminColors::text);
    p.setColor(QPalette::Button, adminColors::card);
    p.setColor(QPalette::ButtonText, adminColors::text);
    p.setColor(QPalette::Highlight, adminColors::brand);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, adminColors::textMuted);
    widget->setPalette(p);
    widget->setFont(uiFont(15));
}

void paintIcon(QPainter& painter, const QRectF& rect, char16_t icon, const QColor& color, int pixelSize)
{
    // Saved and restored so that the caller's font and pen survive. The rectangle only centres the
    // glyph; its size comes from pixelSize.
    painter.save();
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, iconText(icon));
    painter.restore();
}

} // namespace melorun

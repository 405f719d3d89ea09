/*
 * Translates the one shared HomeTheme into the forms Qt takes: a palette, built anew on each call,
 * and colour text for style sheets. applyHomeTheme puts the palette and the font on a widget.
 */
#include "home/home_theme.h"

#include "home/app_fonts.h"

#include <QWidget>

namespace melorun {

// Built on the first call and kept until the program ends, so the returned reference can be held.
const HomeTheme& homeTheme()
{
    static const HomeTheme theme;
    return theme;
}

QPalette homePalette()
{
    const HomeTheme& t = homeTheme();
    QPalette p;
    // Every group is filled because a role left unset would keep the application's default colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        QColor text = t.onSurface;
        // Disabled text is the normal colour at 38% opacity, an alpha of about 97 out of 255.
        if (disabled)
            text.setAlphaF(0.38f);
        p.setColor(g, QPalette::Window, t.background);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Base, t.surfaceContainer);
        p.setColor(g, QPalette::AlternateBase, t.surfaceContainerHigh);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::PlaceholderText, t.onSurfaceVariant);
        p.setColor(g, QPalette::Button, t.surfaceContainerHigh);
        p.setColor(g, QPalette::ButtonText, disabled ? text : t.primary);
        p.setColor(g, QPalette::BrightText, t.error);
        p.setColor(g, QPalette::Highlight, t.primary);
        p.setColor(g, QPalette::HighlightedText, t.onPrimary);
        p.setColor(g, QPalette::ToolTipBase, t.surfaceContainerHigh);
        p.setColor(g, QPalette::ToolTipText, t.onSurface);
        p.setColor(g, QPalette::Link, t.primary);
        p.setColor(g, QPalette::Light, t.surfaceContainerHigh);
        p.setColor(g, QPalette::Mid, t.outlineVariant);
        p.setColor(g, QPalette::Dark, t.surface);
        p.setColor(g, QPalette::Shadow, Qt::black);
    }
    return p;
}

void applyHomeTheme(QWidget* widget)
{
    widget->setPalette(homePalette());
    widget->setFont(uiFont(15));
}

// Alpha comes first: the primary colour gives "#ff98cbff".
QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

} // namespace melorun

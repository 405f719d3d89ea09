#pragma once

// The dark look of the customer screen: one colour scheme made from the seed
// colour 0xFF9FD2FF, on the page background 0xFF0A1726. It is the customer
// screen's only theme; the system's light or dark preference does not change it.

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace melorun {

struct HomeTheme {
    QColor seed{0xFF9FD2FFu};
    QColor background{0xFF0A1726u};  // page background
    QColor primary{0xFF98CBFFu};
    QColor onPrimary{0xFF003354u};
    QColor primaryContainer{0xFF004A77u};
    QColor onPrimaryContainer{0xFFCFE5FFu};
    QColor secondary{0xFFB9C8DAu};
    QColor onSecondary{0xFF243240u};
    QColor secondaryContainer{0xFF3A4857u};
    QColor onSecondaryContainer{0xFFD5E4F7u};
    QColor surface{0xFF101418u};
    QColor surfaceContainer{0xFF1C2024u};
    QColor surfaceContainerHigh{0xFF272A2Fu};
    QColor onSurface{0xFFE0E2E8u};
    QColor onSurfaceVariant{0xFFC2C7CFu};
    QColor outline{0xFF8C9199u};
    QColor outlineVariant{0xFF42474Eu};
    QColor error{0xFFFFB4ABu};
    QColor onError{0xFF690005u};
};

const HomeTheme& homeTheme();

// The palette of the theme, for the widgets of the customer screen.
QPalette homePalette();

// Gives the widget the theme's palette and the screen's font.
void applyHomeTheme(QWidget* widget);

// "#aarrggbb" for style sheets.
QString cssColor(const QColor& color);

} // namespace melorun

#pragma once

// Where the customer screen puts things, from the window size, the kiosk's
// home state and the screen's own presentation fields.

#include <QRectF>
#include <QSizeF>

#include "home/home_screen_state.h"
#include "home/home_state.h"

namespace melorun {

// What the customer screen shows as its body, in order of precedence.
enum class HomeBody { maintenance, locked, player, permission };

HomeBody homeBodyFor(const HomeState& state);

struct HomeLayout {
    static constexpr double kWideFrom = 700.0;  // widths from here up are wide
    static constexpr double kPanelMin = 300.0;
    static constexpr double kPanelMax = 380.0;

    QSizeF size;
    bool wide = false;
    double panelWidth = 0.0;     // the side panels' width
    bool portrait = false;       // the video on top, a panel below
    double videoHeight = 0.0;    // in portrait: the video area's height (16:9 of the width)
    bool selectShowing = false;  // the Select Song panel is on screen
    bool panelOpen = false;      // a side panel is open (landscape)
    double insetRight = 0.0;     // how far an open side panel pushes the video area in
    bool overlaysShown = true;   // upcoming numbers and queue strip (hidden with the controls in full screen)
    bool toolbarShown = false;   // the toolbar is placed (never in full screen)
    bool toolbarVisible = false; // ... and faded in
    bool dimShown = false;       // a narrow screen dims behind an open panel
    bool numberDisplayShown = false;
    bool numberDisplayCentred = false;  // else a quarter of the free height below the top
    bool songbookCardShown = false;
    bool insertCoinShown = false;

    // The video area for an inset (the animated one, in landscape).
    QRectF videoArea(double inset) const;
    QRectF videoArea() const { return videoArea(insetRight); }
    // Where the number display is placed over the video area, below the
    // given top (the controls across the top of the video): clear of the
    // songbook card when the card shows, so the card never hides the number.
    QRectF numberDisplayArea(double top = 0.0) const;
    // The songbook card along the left edge of the video area, from top down.
    static constexpr double kCardMargin = 16.0;
    double songbookCardWidth() const;
    QRectF songbookCardArea(double top) const;
    // Portrait: the area below the video that holds one of the two panels.
    QRectF portraitPanelArea() const;

    static HomeLayout compute(const QSizeF& size, const HomeState& state, const HomePresentation& screen);
};

} // namespace melorun

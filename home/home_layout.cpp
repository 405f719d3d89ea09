/*
 * Works out by arithmetic alone which parts of the screen show and where they go. compute fills
 * the flags and sizes from the window size, the home state and the presentation fields; the area
 * methods derive their rectangles from those stored values, so compute has to run first.
 * homeBodyFor stands apart and picks the body by the first condition that holds.
 */
#include "home/home_layout.h"

#include <algorithm>

namespace melorun {

HomeBody homeBodyFor(const HomeState& state)
{
    if (state.maintenanceMode)
        return HomeBody::maintenance;
    if (state.appLocked)
        return HomeBody::locked;
    if (state.hasPermission)
        return HomeBody::player;
    return HomeBody::permission;
}

HomeLayout HomeLayout::compute(const QSizeF& size, const HomeState& state, const HomePresentation& screen)
{
    HomeLayout l;
    l.size = size;
    const double w = size.width();
    const double h = size.height();
    l.wide = w >= kWideFrom;
    // At 1200 wide, 0.36 gives 432, cut to 380; at 800 it gives 288, raised to 300. A narrow
    // window of 600 gets 516.
    l.panelWidth = l.wide ? std::clamp(0.36 * w, kPanelMin, kPanelMax) : 0.86 * w;
    // A square window is landscape; full screen never is portrait.
    l.portrait = !state.isFullscreen && w < h;
    l.videoHeight = w * 9.0 / 16.0;
    l.selectShowing = l.portrait ? !screen.queuePanelOpen : screen.selectPanelOpen;
    l.panelOpen = !l.portrait && (screen.selectPanelOpen || screen.queuePanelOpen);
    // Only a wide window gives up video width to a panel; on a narrow one the panel lies over the
    // video and the dim layer shows.
    l.insetRight = l.wide && l.panelOpen ? l.panelWidth : 0.0;
    l.overlaysShown = state.isFullscreen ? screen.controlsVisible : true;

    l.toolbarShown = !state.isFullscreen;
    l.toolbarVisible = screen.controlsVisible || screen.selectPanelOpen || screen.queuePanelOpen;
    l.dimShown = !l.wide && l.panelOpen;

    const bool numberEntry = state.songbookOnly || screen.numberMode;
    l.numberDisplayShown = state.productionMode != QLatin1String("youtube")
                           && ((l.selectShowing && numberEntry) || screen.remoteEntryActive
                               || state.playerMode == PlayerMode::standby);
    l.numberDisplayCentred = l.wide || l.portrait;
    l.songbookCardShown = l.wide && !l.portrait && screen.selectPanelOpen && numberEntry
                          && state.karStyle.songbookCard;
    l.insertCoinShown = state.coinOperated && state.showInsertCoinDialog;
    return l;
}

QRectF HomeLayout::videoArea(double inset) const
{
    if (portrait)
        return QRectF(0.0, 0.0, size.width(), videoHeight);
    return QRectF(0.0, 0.0, std::max(0.0, size.width() - inset), size.height());
}

QRectF HomeLayout::numberDisplayArea(double top) const
{
    const double bottom = portrait ? videoHeight : size.height();
    // The card has a margin on both sides. At 1200 wide with a panel open the video is 820, the
    // card 295.2, and the number starts at 327.2.
    const double left = songbookCardShown ? songbookCardWidth() + 2 * kCardMargin : 0.0;
    // A top below the area's end gives an empty rectangle, not a negative height.
    top = std::clamp(top, 0.0, bottom);
    return QRectF(left, top, std::max(0.0, size.width() - insetRight - left), bottom - top);
}

double HomeLayout::songbookCardWidth() const { return std::clamp(0.36 * videoArea().width(), 220.0, 340.0); }

QRectF HomeLayout::songbookCardArea(double top) const
{
    return QRectF(kCardMargin, top, songbookCardWidth(), std::max(0.0, size.height() - top - kCardMargin));
}

QRectF HomeLayout::portraitPanelArea() const
{
    if (!portrait)
        return QRectF();
    return QRectF(0.0, videoHeight, size.width(), std::max(0.0, size.height() - videoHeight));
}

} // namespace melorun

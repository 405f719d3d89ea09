/*
 * Wraps the home screen in a titled, themed widget and, having no layout, matches the screen to
 * its own rectangle at construction and again on each resize.
 */
#include "home/home_app.h"

#include "home/home_screen.h"
#include "home/home_theme.h"

namespace melorun {

HomeApp::HomeApp(HomeClient& client, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeApp"));
    setWindowTitle(title());
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    applyHomeTheme(this);
    m_screen = new HomeScreen(client, this);
    m_screen->setGeometry(rect());
}

void HomeApp::resizeEvent(QResizeEvent* event)
{
    m_screen->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace melorun

#pragma once

// The customer application: the themed shell around the home screen.

#include <QLocale>
#include <QWidget>

namespace melorun {

class HomeClient;
class HomeScreen;

// Title "Melorun Home", the dark customer theme (its only theme) and the
// locale English (United States). It paints no background of its own, so
// the video layer under it shows through wherever the home screen is clear.
class HomeApp : public QWidget {
    Q_OBJECT

public:
    explicit HomeApp(HomeClient& client, QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("Melorun Home"); }
    HomeScreen* homeScreen() const { return m_screen; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HomeScreen* m_screen = nullptr;
};

} // namespace melorun

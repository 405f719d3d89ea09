#pragma once

// The customer screen's home view: drawn over the video layer, it shows what
// the latest home state asks for and sends "ready" once after its first frame.

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace melorun {

class HomeClient;

class HomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit HomeScreen(HomeClient& client, QWidget* parent = nullptr);

    HomeClient& client() const { return m_client; }
    bool readySent() const { return m_readySent; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeToolbar();

    HomeClient& m_client;
    QToolButton* m_adminButton = nullptr;
    bool m_readySent = false;
    bool m_readyScheduled = false;
};

} // namespace melorun

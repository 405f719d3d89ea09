#pragma once

// The songs waiting to play, head first, with a way to take one out. The
// head (the song playing now, or next to play) is marked as current. The
// panel keeps nothing of its own: it shows the queue it was last given, and
// a removal only asks the controller, whose next state shows the result.

#include <QList>
#include <QWidget>

#include "home/home_state.h"
#include "home/panel_surface.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace melorun {

class MessagePanel;

// One queued song: an icon, the title (bold, two lines at most) and the
// artist below it, and a button that takes the entry out of the queue.
class QueueEntryRow : public QWidget {
    Q_OBJECT

public:
    QueueEntryRow(const HomeQueueEntry& entry, bool isCurrent, QWidget* parent = nullptr);

    const HomeQueueEntry& entry() const { return m_entry; }
    bool isCurrent() const { return m_current; }
    QToolButton* removeButton() const { return m_remove; }
    // The title and artist lines as drawn (cut with "…" where too long).
    QStringList titleLines() const;
    QStringList artistLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textWidth(int rowWidth) const;

    HomeQueueEntry m_entry;
    bool m_current;
    QToolButton* m_remove = nullptr;
};

class QueuePanel : public PanelSurface {
    Q_OBJECT

public:
    explicit QueuePanel(bool portrait, QWidget* parent = nullptr);

    // Shows this queue (head first); rows are made anew only when it changed.
    void setQueue(const QList<HomeQueueEntry>& queue);
    const QList<HomeQueueEntry>& queue() const { return m_queue; }

    // "3 song(s) in queue".
    QString countLine() const;
    QList<QueueEntryRow*> rows() const;
    // The "No Selected Song" message shows instead of the list.
    bool showsEmptyMessage() const;

signals:
    void closeRequested();
    // The queue entry id (not the song id) to take out.
    void removeEntryRequested(qint64 entryId);

private:
    void rebuildRows();

    QList<HomeQueueEntry> m_queue;
    bool m_built = false;
    QLabel* m_count = nullptr;
    QStackedWidget* m_body = nullptr;
    MessagePanel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHolder = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
};

} // namespace melorun

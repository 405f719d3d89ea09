#pragma once

// The song lists of the Songs section as model and view: one model holds the
// rows, which of them the search shows and which are ticked; a delegate
// paints a row. Libraries of tens of thousands of songs refilter, tick and
// reload without a widget per row.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <vector>

namespace melorun {

// Ticked ids as a hashed set that remembers the order they were ticked in.
class TickSet {
public:
    bool contains(qint64 id) const { return m_order.contains(id); }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    void insert(qint64 id);
    void remove(qint64 id) { m_order.remove(id); }
    void clear() { m_order.clear(); }
    // Drops every id for which keep answers false.
    template <typename Keep>
    void keepIf(Keep keep)
    {
        m_order.removeIf([&keep](const QHash<qint64, qint64>::iterator& it) { return !keep(it.key()); });
    }
    // The ids in the order they were ticked.
    QList<qint64> ordered() const;

private:
    QHash<qint64, qint64> m_order; // id -> tick sequence
    qint64 m_next = 0;
};

// One row as the list shows it.
struct AdminSongListEntry {
    qint64 id = 0;
    QString title;
    QString subtitle;   // empty: none
    QString matchFirst; // lower-cased texts a query is looked for in
    QString matchSecond;
    bool enabled = true; // a row that is not enabled cannot be ticked
    QString badge;       // a short note at the row's end ("Not ready")
};

class AdminSongListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, EnabledRole, BadgeRole };

    explicit AdminSongListModel(QObject* parent = nullptr);

    // Replaces every row (one reset); the query stays.
    void setEntries(std::vector<AdminSongListEntry> entries);
    // Shows the rows whose first or second match text contains the query
    // (already lower-cased); an empty query shows every row.
    void setQuery(const QString& lowerQuery);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<AdminSongListEntry>& entries() const { return m_entries; }
    // Indices into entries() of the visible rows, in order.
    const std::vector<int>& visible() const { return m_visible; }
    const AdminSongListEntry& visibleEntry(int row) const { return m_entries[size_t(m_visible[size_t(row)])]; }

    const TickSet& ticks() const { return m_ticks; }
    TickSet& ticks() { return m_ticks; }
    void setTicked(qint64 id, bool ticked);
    // Ticks (or unticks) every visible row that can be ticked, in one step.
    void setVisibleTicked(bool ticked);
    // Whether there are visible rows and every one of them is ticked.
    bool allVisibleTicked() const;
    // Drops the ticks of ids that no longer have a row.
    void keepListedTicks();

signals:
    void ticksChanged();

private:
    void ticksRepainted();

    std::vector<AdminSongListEntry> m_entries;
    std::vector<int> m_visible;
    QString m_query;
    TickSet m_ticks;
    qsizetype m_visibleTicked = 0; // ticked rows among the visible ones
    void recountVisibleTicked();
};

// Paints a row: tick box, title on one line cut with an ellipsis, subtitle,
// an optional badge and an optional bin at the end.
class AdminSongRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    AdminSongRowDelegate(bool withBin, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the tick box and the bin of a row drawn in rect sit.
    static QRect tickRect(const QRect& rect);
    static QRect binRect(const QRect& rect);
    int rowHeight() const { return m_rowHeight; }

signals:
    void binPressed(qint64 id, const QString& title);

private:
    bool m_withBin;
    int m_rowHeight;
};

// The list view of a song list: uniform rows in the white card look; only the
// rows in sight are painted, however long the list. The Songs section makes
// it as tall as the console's page and joins its scrolling to the page's.
class AdminSongListView : public QListView {
    Q_OBJECT
public:
    AdminSongListView(AdminSongListModel* model, AdminSongRowDelegate* delegate, QWidget* parent = nullptr);
    AdminSongListModel* songModel() const { return m_model; }
    AdminSongRowDelegate* rowDelegate() const { return m_delegate; }
    // The rectangle of the visible row with the id, or an empty one.
    QRect rowRect(qint64 id) const;

private:
    AdminSongListModel* m_model;
    AdminSongRowDelegate* m_delegate;
};

} // namespace melorun

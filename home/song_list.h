#pragma once

// A scrolling list of songs, one row each: a check-circle icon when the song
// is selected (else a music note), the title (bold when selected, at most two
// lines), the artist and the song-book number. Rows are painted, not built
// from widgets, so a whole library lists at once.

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include "home/home_state.h"

namespace melorun {

class SongListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    enum Role { SelectedRole = Qt::UserRole + 1 };

    void setSongs(const QList<SongSummary>& songs);
    void setSelectedIds(const QSet<qint64>& ids);
    const QList<SongSummary>& songs() const { return m_songs; }
    const QSet<qint64>& selectedIds() const { return m_selected; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SongSummary> m_songs;
    QSet<qint64> m_selected;
};

// Paints one song row.
class SongRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SongRowDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QListView* m_view;
    // Measured once: a whole library is sized row by row after every keystroke.
    QFontMetrics m_title;
    QFontMetrics m_selectedTitle;
    QFontMetrics m_artist;
    QFontMetrics m_number;
    // Text widths by text, kept: the same songs come back keystroke after keystroke.
    int advance(QHash<QString, int>& cache, const QFontMetrics& metrics, const QString& text) const;
    mutable QHash<QString, int> m_titleWidths;
    mutable QHash<QString, int> m_selectedTitleWidths;
    mutable QHash<QString, int> m_numberWidths;
};

class SongList : public QListView {
    Q_OBJECT

public:
    explicit SongList(QWidget* parent = nullptr);

    void setSongs(const QList<SongSummary>& songs) { m_model->setSongs(songs); }
    void setSelectedIds(const QSet<qint64>& ids) { m_model->setSelectedIds(ids); }
    const QList<SongSummary>& songs() const { return m_model->songs(); }
    SongListModel* songModel() const { return m_model; }

    // The row's place in the viewport (for tests and scrolling to it).
    QRect rowRect(int row) const;

signals:
    void songTapped(const SongSummary& song);

private:
    SongListModel* m_model;
};

} // namespace melorun

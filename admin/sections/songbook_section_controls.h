#pragma once

// The Song Book section's own controls: the single-choice strip of segments
// (group, what to print, paper, columns) and the rows of colour choices of the
// page template.

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace melorun {

// The song book's page number fields (the first page, the last page printed)
// take digits only, at most kPageNumberDigits of them as typed: a longer number
// would run past what page arithmetic can hold. A number the screen fills in
// itself (the page after the last one printed) is shown whole.
inline constexpr int kPageNumberDigits = 6;
void makePageNumberField(QLineEdit* edit);

// The colour choices of the page template (ARGB).
extern const QList<quint32> kSongbookPaletteA;
extern const QList<quint32> kSongbookPaletteB;
extern const QList<quint32> kSongbookPaletteC;

// One round colour choice of a palette row.
class ColorCircle : public QAbstractButton {
    Q_OBJECT
public:
    ColorCircle(quint32 argb, QWidget* parent = nullptr);
    quint32 argb() const { return m_argb; }
    void setRinged(bool ringed);
    bool isRinged() const { return m_ringed; }
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_argb;
    bool m_ringed = false;
};

// A label and the palette's colours as circles, wrapped; the circle of the
// current colour is ringed (none when the colour is in no palette).
class ColorPaletteRow : public QWidget {
    Q_OBJECT
public:
    ColorPaletteRow(const QString& label, const QList<quint32>& palette, quint32 current, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    void setCurrent(quint32 argb);
    QList<ColorCircle*> circles() const { return m_circles; }
    // The index of the ringed circle, or -1.
    int ringedIndex() const;

signals:
    void chosen(quint32 argb);

private:
    QLabel* m_label;
    QList<ColorCircle*> m_circles;
};

// A single-choice strip of segments, each a label with an optional icon.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString label;
        char16_t icon = 0;
    };
    SegmentedChoice(const QList<Option>& options, int selected, QWidget* parent = nullptr);
    int selected() const { return m_selected; }
    void setSelected(int index);
    void setLabel(int index, const QString& label);
    QAbstractButton* segment(int index) const { return m_segments.value(index); }
    int count() const { return int(m_segments.size()); }

signals:
    // A segment other than the selected one was tapped; it is selected now.
    void chosen(int index);

private:
    QList<QAbstractButton*> m_segments;
    int m_selected;
};

} // namespace melorun

#pragma once

// The lyric style of the customer screen: colours, title and lead-in times,
// countdown, buttons, font, line layout, size, outline, hold time and
// read-ahead, with a live preview. The operator saves with a button.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "admin/admin_section_page.h"
#include "songs/kar_style.h"

class QLabel;
class QSlider;
class QButtonGroup;
class QPushButton;

namespace melorun {

class AdminActionButton;
class AdminSwitch;
class AdminTextField;

// The twelve swatches of every colour row.
const std::array<quint32, 12>& lyricPalette();
// "#" and the six upper-case hex digits of the colour's red, green and blue.
QString hexColorText(quint32 argb);
// Six hex digits after trimming and removing every "#", as an opaque colour.
std::optional<quint32> parseHexColor(const QString& text);

QString titleTimeHeading(qint64 seconds);
QString leadInHeading(qint64 seconds);
QString holdTimeHeading(qint64 holdMs);
// A hold-time slider position in seconds as stored milliseconds (multiples of 100).
qint64 holdMsForSeconds(double seconds);

// The black box that shows the title card and a half-sung line in the
// style's colours and font.
class LyricsPreview : public QWidget {
    Q_OBJECT
public:
    explicit LyricsPreview(QWidget* parent = nullptr);
    void setStyle(const KarStyle& style);
    const KarStyle& style() const { return m_style; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KarStyle m_style;
};

// One round colour swatch; the chosen one carries a thick blue ring.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatch(quint32 argb, QWidget* parent = nullptr);
    quint32 color() const { return m_color; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override { return QSize(38, 38); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_color;
    bool m_chosen = false;
};

// A colour row: label, hint, the palette and a custom "#RRGGBB" field.
class LyricColorRow : public QWidget {
    Q_OBJECT
public:
    LyricColorRow(const QString& label, const QString& hint, quint32 color, std::function<void(quint32)> onChange,
                  QWidget* parent = nullptr);
    void setColor(quint32 color);
    quint32 color() const { return m_color; }
    QList<ColorSwatch*> swatches() const { return m_swatches; }
    AdminTextField* customField() const { return m_field; }

private:
    quint32 m_color;
    std::function<void(quint32)> m_onChange;
    QList<ColorSwatch*> m_swatches;
    AdminTextField* m_field;
};

// A segmented single choice; the stored value is the option's index.
class LyricChoiceRow : public QWidget {
    Q_OBJECT
public:
    LyricChoiceRow(const QString& label, const QString& hint, const QStringList& options, qint64 selected,
                   std::function<void(qint64)> onChange, QWidget* parent = nullptr);
    void setSelected(qint64 index);
    qint64 selected() const;
    QList<QPushButton*> options() const { return m_options; }

private:
    QList<QPushButton*> m_options;
    QButtonGroup* m_group;
};

class LyricsSection : public AdminSectionScreen {
    Q_OBJECT
public:
    LyricsSection(AdminClient& client, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    void resetToDefaults();

    const KarStyle& style() const { return m_style; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    // Replaces the edited style by a copy with the given fields changed and redraws.
    void change(const KarStyleChanges& changes);

    // Form parts, available once loaded.
    LyricsPreview* preview() const { return m_preview; }
    QList<LyricColorRow*> colorRows() const { return m_colorRows; }
    QSlider* cardSlider() const { return m_cardSlider; }
    QSlider* leadSlider() const { return m_leadSlider; }
    QSlider* holdSlider() const { return m_holdSlider; }
    AdminSwitch* countdownSwitch() const { return m_countdown; }
    QList<QPushButton*> fontChips() const { return m_fontChips; }
    AdminActionButton* saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_asked = false;
    void buildForm();
    void refresh();
    QWidget* switchRow(const QString& title, const QString& subtitle, AdminSwitch** out,
                       std::function<void(bool)> onChange, QWidget* parent);
    QSlider* slider(int minimum, int maximum, QLabel** valueLabel, QWidget* parent);

    KarStyle m_style;
    bool m_loading = true;
    bool m_saving = false;

    QWidget* m_spinner = nullptr;
    QWidget* m_form = nullptr;
    LyricsPreview* m_preview = nullptr;
    QList<LyricColorRow*> m_colorRows;
    QLabel* m_cardHeading = nullptr;
    QLabel* m_cardValue = nullptr;
    QSlider* m_cardSlider = nullptr;
    QLabel* m_leadHeading = nullptr;
    QLabel* m_leadValue = nullptr;
    QSlider* m_leadSlider = nullptr;
    AdminSwitch* m_countdown = nullptr;
    AdminSwitch* m_tempo = nullptr;
    AdminSwitch* m_songbook = nullptr;
    AdminSwitch* m_readAhead = nullptr;
    LyricChoiceRow* m_countdownPos = nullptr;
    QList<LyricChoiceRow*> m_choices; // layout, line length, text size, outline
    QList<QPushButton*> m_fontChips;
    QButtonGroup* m_fontGroup = nullptr;
    QLabel* m_holdHeading = nullptr;
    QLabel* m_holdValue = nullptr;
    QSlider* m_holdSlider = nullptr;
    AdminActionButton* m_save = nullptr;
};

} // namespace melorun

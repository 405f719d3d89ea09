/*
 * Finds library rows that are copies of one song and builds the dialog that asks before the extra
 * copies go. Title and artist are cut down to the characters that count, joined into a key, and
 * rows with equal keys are gathered and sorted so that the first row of each group is the copy
 * that stays. The dialog relies on that order: it marks position 0 as kept and every later
 * position as deleted, without comparing sizes itself. No file is touched here; the dialog ends in
 * accept or reject and whoever opened it acts on that.
 */
#include "admin/sections/song_duplicates.h"

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "home/app_fonts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace melorun {

namespace {

// A file name that a label can wrap: long runs without a blank may break
// after every few characters (a zero-width space), so no name runs out of
// the dialog.
QString wrappableFileName(const QString& name)
{
    // A name of 60 characters without a blank gets its breaks after characters 24 and 48. At least
    // 24 units lie between two breaks, so size / 24 extra units are enough for the reserve.
    constexpr int kLongestRun = 24;
    QString out;
    out.reserve(name.size() + name.size() / kLongestRun);
    int run = 0;
    for (const QChar c : name) {
        out.append(c);
        run = c.isSpace() ? 0 : run + 1;
        // A break between the two halves of a surrogate pair would destroy the character. When
        // unit 24 is a high surrogate the run grows to 25 and the break follows the low half,
        // which is why the test is >= and not ==.
        if (run >= kLongestRun && !c.isHighSurrogate()) {
            out.append(QChar(0x200B));
            run = 0;
        }
    }
    return out;
}

// One file of a group: what becomes of it and its name.
QWidget* fileLine(const LocalSongRow& row, bool kept, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(8);
    auto* what = adminLabel(kept ? QStringLiteral("Keep") : QStringLiteral("Delete"), uiFont(13, QFont::DemiBold),
                            kept ? adminColors::positive : adminColors::errorText, line);
    // One width for both words keeps the names of kept and deleted files in the same column.
    what->setFixedWidth(52);
    auto* name = adminLabel(wrappableFileName(row.fileName), uiFont(13), adminColors::text, line);
    name->setObjectName(kept ? QStringLiteral("keptFile") : QStringLiteral("deletedFile"));
    // The label's text holds zero-width spaces, so the unchanged name is given separately for
    // screen readers.
    name->setAccessibleName(row.fileName);
    name->setWordWrap(true);
    layout->addWidget(what, 0, Qt::AlignTop);
    layout->addWidget(name, 1);
    return line;
}


// The heading of a group: the kept copy's title and singer, and how many
// copies there are.
QString groupHeading(const QList<LocalSongRow>& group)
{
    // Needs a group with at least one row; duplicateGroups() returns none with fewer than two.
    const LocalSongRow& first = group.first();
    QString line = first.title;
    if (!first.artist.isEmpty())
        line += QStringLiteral(" - ") + first.artist;
    // arg() works on the literal alone, before the pieces are joined, so a "%1" inside a title or
    // singer stays as it is.
    return line + QStringLiteral("  (%1 copies)").arg(group.size());
}

// Up to this many groups are laid out as labels; a longer list (a library
// copied in twice has thousands) is one plain text that lays out only the
// lines in view, so the dialog opens at once.
constexpr qsizetype kLabelledGroups = 200;

QWidget* labelledGroups(const QList<QList<LocalSongRow>>& groups, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long names wrap and the switched-off
    // horizontal bar is not needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(300);
    auto* lines = new QWidget(scroll);
    auto* linesCol = new QVBoxLayout(lines);
    linesCol->setContentsMargins(0, 0, 0, 0);
    linesCol->setSpacing(4);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        auto* l = adminLabel(groupHeading(groups[i]), uiFont(13, QFont::DemiBold), adminColors::text, lines);
        l->setWordWrap(true);
        if (i > 0)
            linesCol->addSpacing(6);
        linesCol->addWidget(l);
        for (qsizetype copy = 0; copy < groups[i].size(); ++copy)
            linesCol->addWidget(fileLine(groups[i][copy], copy == 0, lines));
    }
    scroll->setWidget(lines);
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    return scroll;
}

QWidget* plainGroups(const QList<QList<LocalSongRow>>& groups, QWidget* parent)
{
    // Each group becomes its heading, then one tabbed line per copy with "Keep" for the first and
    // "Delete" for the others. The newline that ends a group and the one put before the next leave
    // an empty line between them.
    QString text;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += groupHeading(groups[i]);
        for (qsizetype copy = 0; copy < groups[i].size(); ++copy)
            text += (copy == 0 ? QStringLiteral("\n\tKeep\t") : QStringLiteral("\n\tDelete\t")) +
                    groups[i][copy].fileName;
        text += QLatin1Char('\n');
    }
    auto* list = new QPlainTextEdit(parent);
    list->setObjectName(QStringLiteral("duplicateFiles"));
    list->setReadOnly(true);
    list->setTextInteractionFlags(Qt::NoTextInteraction);
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(uiFont(13));
    // The leading tab puts the word at 56 pixels and the second tab puts the name at 112, as long
    // as the word itself is narrower than 56.
    list->setTabStopDistance(56);
    list->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Breaking anywhere does here what the zero-width spaces do for the labels.
    list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    list->setFixedHeight(300);
    list->setPlainText(text);
    QScroller::grabGesture(list->viewport(), QScroller::TouchGesture);
    return list;
}

} // namespace

QString reducedSongText(const QString& text)
{
    // Full case folding ("Straße" meets "STRASSE"), which may leave
    // decomposed text, so the composed form comes after.
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // The first call has no buffer and only measures: folding can lengthen a text ("ß" becomes
    // "ss"). ICU reports a buffer overflow for this, which is the expected answer; any other
    // failure gives the text back unreduced.
    const int32_t foldedLength = u_strFoldCase(nullptr, 0, source, int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return text;
    std::u16string folded(size_t(foldedLength), u'\0');
    // ICU functions return at once when the status already holds a failure, so the overflow of the
    // measuring call has to be cleared. The buffer has no room for a terminator, which ICU reports
    // as a warning and U_FAILURE lets pass.
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), foldedLength, source, int32_t(text.size()), U_FOLD_CASE_DEFAULT,
                  &status);
    if (U_FAILURE(status))
        return text;
    const QString composed =
        QString::fromUtf16(folded.data(), qsizetype(folded.size())).normalized(QString::NormalizationForm_C);

    QString out;
    out.reserve(composed.size());
    const auto* units = reinterpret_cast<const UChar*>(composed.utf16());
    const int32_t length = int32_t(composed.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past one or two units, so a character outside the basic plane is judged by its
        // own category and copied whole. "Don't Stop" comes out as "dontstop".
        U16_NEXT(units, i, length, c);
        // Blanks and punctuation do not count; everything else does.
        if ((U_GET_GC_MASK(c) & (U_GC_Z_MASK | U_GC_P_MASK)) == 0)
            out.append(QStringView(composed).mid(start, i - start));
    }
    return out;
}

QString duplicateKey(const LocalSongRow& row)
{
    const QString title = reducedSongText(row.title);
    if (title.isEmpty())
        return QString();
    // The media type is compared as it stands, so a karaoke file and an audio file of one song
    // stay apart when their types differ. Two rows whose artist reduces to nothing can still match
    // each other, but not a row with a usable artist.
    return row.mediaType + QLatin1Char('|') + title + QLatin1Char('|') + reducedSongText(row.artist);
}

QList<QList<LocalSongRow>> duplicateGroups(const QList<LocalSongRow>& rows)
{
    // Maps a key to a position in "all" rather than to a pointer, because the list may move its
    // elements as it grows.
    QHash<QString, int> index;
    QList<QList<LocalSongRow>> all;
    for (const LocalSongRow& row : rows) {
        const QString key = duplicateKey(row);
        if (key.isEmpty())
            continue;
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, int(all.size()));
            all.append({row});
        } else {
            all[*it].append(row);
        }
    }
    QList<QList<LocalSongRow>> groups;
    for (QList<LocalSongRow>& g : all) {
        if (g.size() < 2)
            continue;
        // Sizes 40, 90, 90 with ids 3, 8, 5 end up as ids 5, 8, 3, so the row with id 5 is kept.
        // The id makes the choice independent of the order in which the rows came in.
        std::sort(g.begin(), g.end(), [](const LocalSongRow& a, const LocalSongRow& b) {
            return a.size != b.size ? a.size > b.size : a.id < b.id;
        });
        groups.append(g);
    }
    // Groups with the same lower-cased title, such as one title by two singers, keep the order in
    // which they first appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.first().title.toLower() < b.first().title.toLower();
    });
    return groups;
}

QDialog* duplicatesDialog(QWidget* parent, const QList<QList<LocalSongRow>>& groups, qint64 toDelete)
{
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("duplicatesDialog"));
    // The dialog is returned unopened and deletes itself once closed, so a pointer held beyond
    // that has to be a guarded one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Remove duplicate songs?"));
    dialog->setModal(true);
    applyAdminTheme(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setFixedWidth(420);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(12);
    col->addWidget(adminLabel(QStringLiteral("Remove duplicate songs?"), uiFont(20, QFont::Bold), adminColors::text, dialog));
    // toDelete is shown as given, here and on the button, and is not counted from the groups. It
    // has to equal the sum of each group's size minus one: groups of 3 and 2 rows make 3.
    auto* intro = adminLabel(QStringLiteral("Found %1 song(s) that appear more than once (same title and singer). %2 file(s) "
                                       "will be deleted from this device; the largest copy of each is kept.")
                            .arg(groups.size())
                            .arg(toDelete),
                        uiFont(15), adminColors::textMuted, dialog);
    intro->setWordWrap(true);
    col->addWidget(intro);
    if (groups.size() <= kLabelledGroups)
        col->addWidget(labelledGroups(groups, dialog));
    else
        col->addWidget(plainGroups(groups, dialog));
    col->addWidget(
        adminLabel(QStringLiteral("This cannot be undone."), uiFont(15, QFont::DemiBold), adminColors::text, dialog));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* remove = new QPushButton(QStringLiteral("Remove %1").arg(toDelete), dialog);
    for (QPushButton* b : {cancel, remove}) {
        b->setFont(uiFont(15, QFont::DemiBold));
        b->setMinimumHeight(44);
        b->setCursor(Qt::PointingHandCursor);
    }
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none; padding: 0 18px; }"));
    remove->setStyleSheet(QStringLiteral("QPushButton { background: #dc2626; color: white; border: none;"
                                         " border-radius: 10px; padding: 0 22px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace melorun

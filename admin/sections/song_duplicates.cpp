#include "admin/sections/song_duplicates.h"

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "home/app_fonts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {
constexpr int kDialogGroupLines = 12;
} // namespace

QString reducedSongText(const QString& text)
{
    const QString folded = text.toCaseFolded();
    QString out;
    out.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded[i].unicode();
        qsizetype width = 1;
        if (folded[i].isHighSurrogate() && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            width = 2;
        }
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Mark_NonSpacing: // Thai vowels and tone marks, combining accents
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            out.append(QStringView(folded).mid(i, width));
            break;
        default:
            break;
        }
        i += width - 1;
    }
    return out;
}

QString duplicateKey(const LocalSongRow& row)
{
    const QString title = reducedSongText(row.title);
    if (title.isEmpty())
        return QString();
    return row.mediaType + QLatin1Char('|') + title + QLatin1Char('|') + reducedSongText(row.artist);
}

QList<QList<LocalSongRow>> duplicateGroups(const QList<LocalSongRow>& rows)
{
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
        std::sort(g.begin(), g.end(), [](const LocalSongRow& a, const LocalSongRow& b) {
            return a.size != b.size ? a.size > b.size : a.id < b.id;
        });
        groups.append(g);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.first().title.toLower() < b.first().title.toLower();
    });
    return groups;
}

QDialog* duplicatesDialog(QWidget* parent, const QList<QList<LocalSongRow>>& groups, qint64 toDelete)
{
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("duplicatesDialog"));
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
    auto* intro = adminLabel(QStringLiteral("Found %1 song(s) that appear more than once (same title and singer). %2 file(s) "
                                       "will be deleted from this device; the largest copy of each is kept.")
                            .arg(groups.size())
                            .arg(toDelete),
                        uiFont(15), adminColors::textMuted, dialog);
    intro->setWordWrap(true);
    col->addWidget(intro);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(220);
    auto* lines = new QWidget(scroll);
    auto* linesCol = new QVBoxLayout(lines);
    linesCol->setContentsMargins(0, 0, 0, 0);
    linesCol->setSpacing(4);
    for (qsizetype i = 0; i < groups.size() && i < kDialogGroupLines; ++i) {
        const LocalSongRow& first = groups[i].first();
        QString line = first.title;
        if (!first.artist.isEmpty())
            line += QStringLiteral(" - ") + first.artist;
        line += QStringLiteral("  (%1 copies)").arg(groups[i].size());
        auto* l = adminLabel(line, uiFont(13), adminColors::text, lines);
        l->setWordWrap(true);
        linesCol->addWidget(l);
    }
    if (groups.size() > kDialogGroupLines)
        linesCol->addWidget(adminLabel(QStringLiteral("... and %1 more").arg(groups.size() - kDialogGroupLines), uiFont(13),
                                  adminColors::textMuted, lines));
    scroll->setWidget(lines);
    col->addWidget(scroll);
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

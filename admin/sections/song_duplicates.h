#pragma once

// Copies of one song in the library: how rows are keyed, grouped and which
// copy stays, and the dialog that asks before the extra copies are deleted.

#include <QList>
#include <QString>

#include "admin/admin_state.h"

class QDialog;
class QWidget;

namespace melorun {

// The text as copies of one song are compared: Unicode case folding, then
// the composed form (NFC), without blanks and punctuation (the Unicode
// categories Z and P). Everything else counts: letters and marks of every
// script, digits, symbols ("C♯" and "C♭" stay apart, so do "Me + You" and
// "Me & You"), emoji and joiners. So "My Song!" and "my-song" meet, while
// "Mưa" and "Mùa" do not.
QString reducedSongText(const QString& text);

// Media type, reduced title and reduced artist. Empty for a row whose reduced
// title is empty: such a row never counts as a duplicate.
QString duplicateKey(const LocalSongRow& row);

// The groups of two or more rows sharing a key; each group largest copy
// first (equal sizes: smaller id first), groups by their first copy's
// lower-cased title.
QList<QList<LocalSongRow>> duplicateGroups(const QList<LocalSongRow>& rows);

// The list of duplicate groups and the question whether to delete the extra
// copies ("Remove N" accepts). Every file that would be deleted is named, by
// its file name, under the copy of its group that is kept.
QDialog* duplicatesDialog(QWidget* parent, const QList<QList<LocalSongRow>>& groups, qint64 toDelete);

} // namespace melorun

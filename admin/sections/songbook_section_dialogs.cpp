/*
 * Asks the operator a question in a modal dialog and hands the answer back from a coroutine.
 * makePromptDialog builds the common frame, promptButton ties each button to a result code, and
 * the two public functions add their parts, await showDialog and translate the code into an
 * optional. The dialog deletes itself on closing, so whatever is needed afterwards has to be
 * copied out before then.
 */
#include "admin/sections/songbook_section_dialogs.h"

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/songbook_section_controls.h"
#include "home/app_fonts.h"
#include "home/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace melorun {

namespace {

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// A dialog in the console's look: title, text, room for a field, and the
// buttons at the right.
struct PromptDialog {
    // Guarded because the dialog is deleted on close while this struct lives on in the awaiting
    // coroutine; the pointer then reads null instead of dangling.
    QPointer<QDialog> dialog;
    QHBoxLayout* buttons;
    QVBoxLayout* body;
};

PromptDialog makePromptDialog(QWidget* parent, const QString& title, const QString& text)
{
    // The top-level window becomes the parent, so the dialog is modal over the whole window and
    // not tied to one inner widget. A null parent gives a free-standing dialog.
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("songbookDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    applyAdminTheme(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setMinimumWidth(420);
    dialog->setMaximumWidth(560);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(14);
    col->addWidget(adminLabel(title, uiFont(20, QFont::Bold), adminColors::text, dialog));
    col->addWidget(wrapped(adminLabel(text, uiFont(15), adminColors::textMuted, dialog)));
    auto* buttons = new QHBoxLayout;
    // The stretch comes first, so buttons added later are pushed to the right in the order they
    // are added.
    buttons->addStretch(1);
    col->addLayout(buttons);
    return {dialog, buttons, col};
}

QPushButton* promptButton(const QString& label, bool primary, QDialog* dialog, int result)
{
    auto* b = new QPushButton(label, dialog);
    b->setFont(uiFont(15, QFont::DemiBold));
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(primary ? QStringLiteral("QPushButton { background: #2563eb; color: white; border: none;"
                                              " border-radius: 10px; padding: 0 22px; }")
                             : QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none;"
                                              " padding: 0 18px; }"));
    // done() finishes the dialog with this code, which is the value the awaiting function
    // compares.
    QObject::connect(b, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    return b;
}

// Kept apart from QDialog::Rejected (0) and Accepted (1), so closing with Escape, which gives 0,
// is not mistaken for the "no" button.
constexpr int kAnswerNo = 10;
constexpr int kAnswerYes = 11;

} // namespace

QCoro::Task<std::optional<bool>> askYesNo(QWidget* parent, QString title, QString text, QString noLabel,
                                          QString yesLabel)
{
    PromptDialog d = makePromptDialog(parent, title, text);
    d.buttons->addWidget(promptButton(noLabel, false, d.dialog, kAnswerNo));
    d.buttons->addWidget(promptButton(yesLabel, true, d.dialog, kAnswerYes));
    const int result = co_await showDialog(d.dialog);
    if (result == kAnswerYes)
        co_return true;
    if (result == kAnswerNo)
        co_return false;
    // Neither button was pressed, so the caller can tell a dismissed question from a "no".
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> askLastPage(QWidget* parent, QString text, QString initial)
{
    PromptDialog d = makePromptDialog(parent, QStringLiteral("Mark current songs as printed"), text);
    auto* field = new AdminTextField(QStringLiteral("Last page number you printed"), initial, false, d.dialog);
    field->setObjectName(QStringLiteral("lastPageField"));
    makePageNumberField(field->lineEdit());
    // The column holds the title at 0, the text at 1 and the button row at 2, so inserting at 2
    // puts the field between text and buttons. A change to makePromptDialog's order has to be
    // matched here.
    d.body->insertWidget(2, field);
    d.buttons->addWidget(promptButton(QStringLiteral("Cancel"), false, d.dialog, kAnswerNo));
    d.buttons->addWidget(promptButton(QStringLiteral("Mark"), true, d.dialog, kAnswerYes));
    // The field goes with the dialog; its text is taken as the dialog finishes.
    auto typed = std::make_shared<QString>();
    // The string is shared by the handler and this coroutine, so it outlives the field. With the
    // field as context, the connection ends when the field is deleted.
    QObject::connect(d.dialog, &QDialog::finished, field, [field, typed] { *typed = field->text(); });
    const int result = co_await showDialog(d.dialog);
    if (result != kAnswerYes)
        co_return std::nullopt;
    bool ok = false;
    // The validator lets the field be empty, and an empty text fails to convert, so pressing Mark
    // without a number also gives nothing. "0012" gives 12.
    const qint64 n = typed->trimmed().toLongLong(&ok);
    if (!ok)
        co_return std::nullopt;
    co_return n;
}

} // namespace melorun

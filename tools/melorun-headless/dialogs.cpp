/*
 * Stands in for the user at file and print dialogs, so that a test can run without screens.
 * queueAnswers fills a queue; each dialog call goes through open, which writes out what the dialog
 * would have shown and takes the oldest answer left. The callers then turn that JSON value into a
 * path, a list or a flag. All kinds of dialog share the one queue, so answers must be queued in
 * the order in which the dialogs will open.
 */
#include "tools/melorun-headless/dialogs.h"

#include <QJsonObject>
#include <QPageSize>
#include <QSizeF>

namespace melorun::headless {

namespace {
QJsonObject typesJson(const FileTypeGroup& types)
{
    return QJsonObject{{"label", types.label}, {"extensions", QJsonArray::fromStringList(types.extensions)}};
}

// Takes a plain string or the first entry of a list. Null, undefined, an empty list or a list that
// starts with something else gives nullopt, which means cancelled.
std::optional<QString> onePath(const QJsonValue& answer)
{
    if (answer.isString())
        return answer.toString();
    if (answer.isArray() && !answer.toArray().isEmpty() && answer.toArray().first().isString())
        return answer.toArray().first().toString();
    return std::nullopt;
}
} // namespace

void ScriptedDialogs::queueAnswers(const QJsonArray& answers)
{
    for (const QJsonValue& a : answers)
        m_answers.append(a);
}

QJsonValue ScriptedDialogs::open(const QString& kind, QJsonObject shown)
{
    shown.insert("dialog", kind);
    m_write(shown);
    if (m_answers.isEmpty()) {
        m_write(QJsonObject{{"dialog", kind}, {"unanswered", true}});
        // Undefined is neither string, list nor object, so callers end up with no path, an empty
        // list or false.
        return QJsonValue(QJsonValue::Undefined);
    }
    return m_answers.takeFirst();
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::pickFolder(QString confirmText)
{
    co_return onePath(open("folder", QJsonObject{{"confirmText", confirmText}}));
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::openFile(FileTypeGroup types)
{
    co_return onePath(open("open", QJsonObject{{"types", typesJson(types)}}));
}

QCoro::Task<QStringList> ScriptedDialogs::openFiles(FileTypeGroup types)
{
    const QJsonValue answer = open("openFiles", QJsonObject{{"types", typesJson(types)}});
    QStringList paths;
    // A lone string counts as a list of one; toArray() then gives an empty array and the loop adds
    // nothing.
    if (answer.isString())
        paths << answer.toString();
    for (const QJsonValue& p : answer.toArray())
        if (p.isString())
            paths << p.toString();
    co_return paths;
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::saveFile(FileTypeGroup types, QString suggestedName)
{
    co_return onePath(open("save", QJsonObject{{"types", typesJson(types)}, {"suggestedName", suggestedName}}));
}

QCoro::Task<bool> ScriptedDialogs::printPdf(QByteArray document, QString jobName, QPageLayout pageLayout)
{
    const QSizeF size = pageLayout.pageSize().size(QPageSize::Millimeter);
    const QJsonValue answer = open("print", QJsonObject{{"jobName", jobName},
                                                        {"bytes", qint64(document.size())},
                                                        {"paper", pageLayout.pageSize().name()},
                                                        {"widthMm", size.width()},
                                                        {"heightMm", size.height()}});
    // Only an object with "printed" set to true counts as printed; a bare true gives false.
    co_return answer.isObject() && answer.toObject().value("printed").toBool(false);
}

} // namespace melorun::headless

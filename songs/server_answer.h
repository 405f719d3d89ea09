#pragma once

// A kiosk server's answer read in one pass, keeping only what the kiosk uses.
// A list of a hundred thousand entries read as a document, then as channel
// values, then as records costs a hundred times its own size; read this way,
// each entry lives only until it has been turned into its record.

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace melorun {

struct ServerAnswer {
    // The text is valid JSON and its value an object.
    bool isObject = false;
    // The members of that object as channel values, except that a member
    // whose value is an object or an array holds its compact JSON text (no
    // reader of an answer looks inside such a value; it only shows it).
    // The list handed over element by element is left out.
    QVariantMap members;
};

// Reads the JSON text. When listKey is given and the object's member of that
// name is an array, each element goes to onElement as soon as it is read and
// is let go afterwards: an object as a map whose members follow the rule of
// ServerAnswer::members, any other element as that rule gives it. onElement
// may throw to end the reading; the error reaches the caller. A text that
// turns out not to be valid JSON ends with isObject false, after the elements
// before the fault were handed over.
ServerAnswer readServerAnswer(QByteArrayView text, const QString& listKey = QString(),
                              const std::function<void(const QVariant& element)>& onElement = {});

} // namespace melorun

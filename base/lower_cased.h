#pragma once

#include <QString>

namespace melorun {

// The text in lower case, exactly as QString::toLower gives it; quicker on
// plain ASCII text such as most paths. (Defined in values.cpp.)
QString lowerCased(const QString& text);

} // namespace melorun

#pragma once

#include <QString>

namespace melorun {

// The text in lower case, exactly as QString::toLower gives it; quicker on
// plain ASCII text such as most paths.
QString lowerCased(const QString& text);

} // namespace melorun

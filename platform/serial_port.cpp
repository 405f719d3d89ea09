/*
 * Lists the PC's serial ports through libserialport and decides whether a stored port name means a
 * listed one. Names and descriptions are copied into Qt strings before the library's list and
 * handles are freed, so the result depends on neither.
 */
#include "platform/serial_port.h"

#include <QFileInfo>

#include <libserialport.h>

namespace melorun {

bool isSameSerialPort(const QString& bound, const QString& listed)
{
    if (bound.isEmpty() || listed.isEmpty())
        return false;
    if (bound.compare(listed, Qt::CaseInsensitive) == 0)
        return true;
    // canonicalFilePath() follows links and is empty for a path that does not exist. Without the
    // empty check, two different missing ports would count as the same.
    const QString resolved = QFileInfo(bound).canonicalFilePath();
    return !resolved.isEmpty() && resolved == QFileInfo(listed).canonicalFilePath();
}

QList<CoinPortInfo> listSerialPorts()
{
    QList<CoinPortInfo> ports;
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK || !list)
        return ports;
    // The library ends the list with a null pointer.
    for (int i = 0; list[i]; ++i) {
        const char* name = sp_get_port_name(list[i]);
        if (!name)
            continue;
        CoinPortInfo info;
        info.name = QString::fromUtf8(name);
        // The description is read through a handle of its own, released at once.
        struct sp_port* handle = nullptr;
        if (sp_get_port_by_name(name, &handle) == SP_OK && handle) {
            if (const char* description = sp_get_port_description(handle))
                info.description = QString::fromUtf8(description);
            sp_free_port(handle);
        }
        ports.append(info);
    }
    sp_free_port_list(list);
    return ports;
}

} // namespace melorun

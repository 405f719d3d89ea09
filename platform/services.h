#pragma once

// The registry of platform services: what the application needs of the
// operating system (dialogs, serial ports, media output, printing, screens,
// window management, power, start with the system …), each behind an
// interface of its own. The host fills it at start; tests put fakes in it.

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <typeindex>

namespace melorun {

class PlatformServices {
public:
    static PlatformServices& instance();

    // Registers (or replaces) the implementation of interface T under a kind
    // name; kinds keep the order of their first registration.
    template <typename T>
    void provide(const QString& kind, std::shared_ptr<T> impl)
    {
        m_services[std::type_index(typeid(T))] = std::static_pointer_cast<void>(impl);
        if (!m_kinds.contains(kind))
            m_kinds.append(kind);
    }

    // The implementation of T, or nullptr when none is registered.
    template <typename T>
    T* get() const
    {
        auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <typename T>
    void remove()
    {
        m_services.erase(std::type_index(typeid(T)));
    }

    // Records a kind whose implementation joins later (or that the host
    // offers but this build does not use), so kinds() shows the whole set.
    void addKind(const QString& kind)
    {
        if (!m_kinds.contains(kind))
            m_kinds.append(kind);
    }

    QStringList kinds() const { return m_kinds; }
    void clear()
    {
        m_services.clear();
        m_kinds.clear();
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_services;
    QStringList m_kinds;
};

} // namespace melorun

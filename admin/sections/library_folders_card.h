#pragma once

// The folders the song library is read from, each with its song count, and
// the removal of a folder from the library (its files stay).

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace melorun {

class AdminClient;

// Hidden until the controller has answered the list.
class LibraryFoldersCard : public QWidget {
    Q_OBJECT
public:
    // onChanged runs after a removal (the section reloads its songs).
    LibraryFoldersCard(AdminClient& client, std::function<QCoro::Task<void>()> onChanged, QWidget* parent = nullptr);

    // Asks the controller for the folders again and redraws.
    QCoro::Task<void> load();
    QCoro::Task<void> remove(QString path);

    const std::optional<QList<QVariantMap>>& folders() const { return m_folders; }
    bool busy() const { return m_busy; }

private:
    bool stillShown() const;
    void redraw();

    AdminClient& m_client;
    std::function<QCoro::Task<void>()> m_onChanged;
    std::optional<QList<QVariantMap>> m_folders;
    bool m_busy = false;
    QVBoxLayout* m_layout;
    QWidget* m_card = nullptr;
};

} // namespace melorun

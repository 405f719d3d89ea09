#pragma once

// A console on a private admin channel whose answers can be held back until
// the test releases them, for the sections that list, import and download
// backgrounds and SoundFonts.

#include <QAbstractButton>
#include <QCoro/QCoroSignal>
#include <QHash>
#include <QSet>
#include <QTest>
#include <memory>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "base/clock.h"
#include "base/errors.h"
#include "core/window_channel.h"
#include "support/held_channel.h"
#include "support/screen_fixture.h"

namespace melorun::test {

inline QVariantMap vmap(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

inline QVariantMap file(const QString& name, qint64 size) { return vmap({{"name", name}, {"size", size}}); }

// The console opened on one section at 1280x720, with the process clock
// stopped so messages stay in the bar.
struct AssetConsole {
    FakeClock clock;
    HeldChannel channel;
    std::unique_ptr<AdminClient> client;
    std::unique_ptr<AdminShell> shell;

    AssetConsole() { prepareUi(); }
    void open(AdminSection section, const QVariantMap& state = {})
    {
        setCurrentClock(&clock);
        client = std::make_unique<AdminClient>(&channel);
        if (!state.isEmpty())
            client->handleMessage(QStringLiteral("stateUpdate"), state);
        shell = std::make_unique<AdminShell>(*client, section);
        showAt(shell.get(), QSize(1280, 720));
        QTest::qWait(20);
    }
    ~AssetConsole()
    {
        shell.reset();
        client.reset();
        setCurrentClock(nullptr);
    }
    template <typename T>
    T* page() const
    {
        return qobject_cast<T*>(shell->currentPage());
    }
    QString message() const { return shell->messageBar()->text(); }
    QString statValue(const char* tile) const
    {
        return findByName<QLabel>(findByName(shell.get(), tile), "statValue")->text();
    }
    // Visible widgets under the page with that text.
    int countText(const QString& text) const
    {
        return int(visibleTexts(shell->currentPage()).count(text));
    }
    // Waits for the condition, then lets rows made by the last redraw show.
    bool settle(const std::function<bool()>& done)
    {
        const bool ok = QTest::qWaitFor(done, 3000);
        QTest::qWait(10);
        return ok;
    }
};

} // namespace melorun::test

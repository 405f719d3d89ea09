/*
 * Keeps a stack of full-window layers in line with two boolean properties of a controller object.
 * The change signals of those properties call updateLayers(), which creates or drops the console
 * and the gate to match. The gate's callbacks never touch the layers: they only write the flags,
 * and the result comes back through that same slot. No layout manager is used, so a new layer has
 * to pass through fill() for its geometry and stackLayers() for its place in the order.
 */
#include "home/kiosk_root.h"

#include "base/detached.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/settings.h"
#include "core/window_channel.h"
#include "home/app_fonts.h"
#include "home/home_app.h"
#include "home/home_client.h"
#include "home/passcode_gate.h"

#include <QLabel>
#include <QMetaProperty>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace melorun {

namespace {

// Used both to read and write the flags and to find their change signals, so the spelling must
// match the controller's declared properties. Qt would store an undeclared name as a dynamic
// property, which has no notify signal to connect to.
const char* const kAdminOpen = "adminOpen";
const char* const kAdminRequested = "adminRequested";

// Stands in for the admin console: it only offers to close it again.
class AdminPlaceholder : public QWidget {
public:
    explicit AdminPlaceholder(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("adminApp"));
        // A child widget paints no background of its own by default, and without this the layers
        // behind would show through.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xFF111827u));
        p.setColor(QPalette::WindowText, Qt::white);
        setPalette(p);
        auto* title = new QLabel(QStringLiteral("Admin console"), this);
        title->setFont(uiFont(28, QFont::Bold));
        title->setAlignment(Qt::AlignCenter);
        auto* close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("adminClose"));
        close->setFont(uiFont(16, QFont::DemiBold));
        close->setStyleSheet(QStringLiteral("QPushButton { background: #98cbff; color: #003354; border: none;"
                                            " border-radius: 20px; padding: 10px 28px; }"
                                            "QPushButton:pressed { background: #cfe5ff; }"));
        // The channel is looked up at each click rather than kept, and without one the click does
        // nothing. The button asks for closing by message and leaves this widget alone; the layer
        // goes when updateLayers() sees the flag fall.
        connect(close, &QPushButton::clicked, this, [] {
            WindowChannel* admin = channelFactory()(kAdminChannelName);
            if (admin)
                detached(admin->invoke(QStringLiteral("closeAdmin")), QStringLiteral("closeAdmin"));
        });
        auto* column = new QVBoxLayout(this);
        column->addStretch();
        column->addWidget(title);
        column->addSpacing(24);
        column->addWidget(close, 0, Qt::AlignHCenter);
        column->addStretch();
    }
};

// The video layer until the playback engine hands one over: black.
QWidget* blackLayer(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("videoLayer"));
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    w->setPalette(p);
    return w;
}

// Gives an invalid property for a null object and also for an undeclared name, where the index is
// -1. Callers therefore test isValid() before using it.
QMetaProperty flagProperty(const QObject* object, const char* name)
{
    if (!object)
        return QMetaProperty();
    const QMetaObject* meta = object->metaObject();
    return meta->property(meta->indexOfProperty(name));
}

} // namespace

// ---- host ----

KioskRootHost::KioskRootHost(QObject* controller, SettingReader readSetting, QString builtInPasscode)
    : m_controller(controller), m_readSetting(std::move(readSetting)), m_builtInPasscode(std::move(builtInPasscode))
{
}

// The controller is held by a QPointer, so once it is destroyed both flags read as false, as does
// a property that does not exist.
bool KioskRootHost::adminOpen() const { return m_controller && m_controller->property(kAdminOpen).toBool(); }

// Const because only the controller changes. When its setter emits the change signal on the same
// thread, updateLayers() has already run by the time this returns.
void KioskRootHost::setAdminOpen(bool open) const
{
    if (m_controller)
        m_controller->setProperty(kAdminOpen, open);
}

bool KioskRootHost::adminRequested() const
{
    return m_controller && m_controller->property(kAdminRequested).toBool();
}

void KioskRootHost::setAdminRequested(bool requested) const
{
    if (m_controller)
        m_controller->setProperty(kAdminRequested, requested);
}

QString KioskRootHost::adminPasscodeSetting() const
{
    if (!m_readSetting)
        return m_builtInPasscode;
    return m_readSetting(QStringLiteral("adminPassword"), m_builtInPasscode);
}

// The two closures keep the raw settings pointer, so the store must outlive this host, its copies
// and any gate that was handed storeLockout. Absent keys read as 0.
void KioskRootHost::keepLockoutIn(SettingsStore* settings, std::function<void()> save)
{
    loadLockout = [settings] {
        return PasscodeLockoutRecord{settings->getInt(PasscodeLockout::failuresKey(), 0),
                                     settings->getInt(PasscodeLockout::lockedUntilKey(), 0)};
    };
    storeLockout = [settings, save = std::move(save)](const PasscodeLockoutRecord& record) {
        settings->set(PasscodeLockout::failuresKey(), record.failures);
        settings->set(PasscodeLockout::lockedUntilKey(), record.lockedUntilMs);
        // Both values are in the store before the single save. A save that throws is logged and
        // goes no further, so it cannot break off the passcode handling that called this, and the
        // values stay set in memory.
        try {
            if (save)
                save();
        } catch (...) {
            logFailure(QStringLiteral("passcode gate"), errorText(std::current_exception()));
        }
    };
}

// ---- root ----

KioskRoot::KioskRoot(KioskRootHost host, QWidget* videoLayer, QWidget* parent)
    : QWidget(parent), m_host(std::move(host)), m_client(&HomeClient::instance())
{
    setObjectName(QStringLiteral("kioskRoot"));
    setLayoutDirection(Qt::LeftToRight);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    // Registered before the child widgets are built, so that fonts they ask for by family name can
    // be found.
    registerAppFonts();
    m_video = videoLayer ? videoLayer : blackLayer(this);
    m_video->setParent(this);
    m_home = new HomeApp(*m_client, this);

    // Rebuild the layers whenever either flag changes.
    const int slot = metaObject()->indexOfSlot("updateLayers()");
    // The signals are known only at run time, hence the connection by index. A flag without a
    // signal is logged and the window still comes up, but changes to that flag alone no longer
    // trigger an update.
    for (const char* name : {kAdminOpen, kAdminRequested}) {
        const QMetaProperty prop = flagProperty(m_host.controller(), name);
        if (prop.isValid() && prop.hasNotifySignal())
            QMetaObject::connect(m_host.controller(), prop.notifySignalIndex(), this, slot);
        else
            logFailure(QStringLiteral("root view"), QStringLiteral("the controller has no observable \"%1\"")
                                                        .arg(QLatin1String(name)));
    }
    fill(m_video);
    fill(m_home);
    // A flag may have been set before this window existed, and no signal will come for that.
    updateLayers();
}

KioskRoot::~KioskRoot() = default;

PasscodeGate* KioskRoot::passcodeGate() const { return qobject_cast<PasscodeGate*>(m_gate.data()); }

// The early return matters: installing the current view again would otherwise end in deleting it.
// The old view goes last, when its successor is already in place, and the QPointer covers one that
// was destroyed elsewhere.
void KioskRoot::setVideoLayer(QWidget* videoLayer)
{
    if (videoLayer == m_video)
        return;
    QPointer<QWidget> old = m_video;
    m_video = videoLayer ? videoLayer : blackLayer(this);
    m_video->setParent(this);
    fill(m_video);
    // Changing the parent hides a widget, so it has to be shown again; it then lies on top until
    // stackLayers() puts it back underneath.
    m_video->show();
    stackLayers();
    delete old.data();
}

// Neither flag set means an interactive customer screen; only requested shows the gate; open shows
// the console without a gate, whatever requested says. Repeated calls are harmless because each
// branch compares the wanted state with the layers that exist.
void KioskRoot::updateLayers()
{
    const bool open = m_host.adminOpen();
    const bool requested = m_host.adminRequested();
    m_client->setInteractive(!open && !requested);

    if (open && !m_admin) {
        m_admin = m_host.adminConsole ? m_host.adminConsole(this) : new AdminPlaceholder(this);
        fill(m_admin);
        m_admin->show();
    } else if (!open && m_admin) {
        dropLayer(m_admin);
        m_admin = nullptr;
    }

    const bool gateShown = requested && !open;
    const QString passcode = m_host.adminPasscodeSetting();
    if (gateShown && !m_gate) {
        // The callbacks are stored in the gate and check this pointer before they reach for the
        // root.
        QPointer<KioskRoot> self(this);
        auto success = [self] {
            if (!self)
                return;
            // Opening first keeps the customer screen from turning
            // interactive between the two changes.
            self->m_host.setAdminOpen(true);
            // The gate may already have been dropped by the line before. Its deletion waits for
            // the event loop, so this closure, which the gate owns, is still alive here.
            self->m_host.setAdminRequested(false);
        };
        auto cancel = [self] {
            if (self)
                self->m_host.setAdminRequested(false);
        };
        // The record is loaded anew for each gate, so earlier failures carry over only through the
        // host's load and store functions.
        PasscodeLockout lockout(m_host.loadLockout ? m_host.loadLockout() : PasscodeLockoutRecord{},
                                m_host.storeLockout);
        m_gate = new PasscodeGate(passcode, success, cancel, this, std::move(lockout));
        fill(m_gate);
        m_gate->show();
    } else if (gateShown) {
        // A gate already on screen is kept and just gets the passcode that is valid now.
        passcodeGate()->setPasscode(passcode);
    } else if (m_gate) {
        dropLayer(m_gate);
        m_gate = nullptr;
    }
    stackLayers();
}

// Callers clear their member right afterwards, so a later updateLayers() can build a fresh layer
// while the old one still awaits deletion.
void KioskRoot::dropLayer(QPointer<QWidget> layer)
{
    // The layer may be in the middle of its own key or click handler: hide
    // it now, delete it once control is back in the event loop.
    if (!layer)
        return;
    layer->hide();
    layer->deleteLater();
}

// Each raise() puts a layer above all others, so going from back to front leaves the last existing
// one, at most the gate, on top.
void KioskRoot::stackLayers()
{
    for (QWidget* layer : {m_video.data(), static_cast<QWidget*>(m_home), m_admin.data(),
                           m_gate.data()})
        if (layer)
            layer->raise();
}

void KioskRoot::fill(QWidget* layer)
{
    if (layer)
        layer->setGeometry(rect());
}

void KioskRoot::resizeEvent(QResizeEvent* event)
{
    for (QWidget* layer : {m_video.data(), static_cast<QWidget*>(m_home), m_admin.data(),
                           m_gate.data()})
        fill(layer);
    QWidget::resizeEvent(event);
}

} // namespace melorun

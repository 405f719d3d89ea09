/*
 * Checks a typed passcode on a keypad over a dimmed layer and slows down repeated wrong tries.
 * On-screen keys and physical digits both end in PasscodeGateState::pressKey, which edits the
 * typed text, compares it once it is long enough and records the outcome in the lockout. The
 * widget keeps no key rules of its own: refresh copies the dot counts and the error text from the
 * state and starts or stops the countdown timer. The keyboard handler is registered on show and
 * removed on hide or destruction.
 */
#include "home/passcode_gate.h"

#include "base/clock.h"
#include "home/app_fonts.h"
#include "home/home_theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace melorun {

// ---- the rules ----

namespace {

qint64 nowMs() { return currentClock().now().toMSecsSinceEpoch(); }

} // namespace

PasscodeGateState::PasscodeGateState(QString passcode, std::function<void()> onSuccess,
                                     std::function<void()> onCancel, PasscodeLockout lockout)
    : m_passcode(std::move(passcode)), m_onSuccess(std::move(onSuccess)), m_onCancel(std::move(onCancel)),
      m_lockout(std::move(lockout))
{
    // A wait kept from an earlier opening shows its text at once, before a key is pressed.
    updateWait();
}

// m_showsWait marks that the current error is the wait text. When no wait runs, only that text is
// removed; a plain wrong-passcode message stays until the next key.
bool PasscodeGateState::updateWait()
{
    const qint64 remaining = m_lockout.remainingMs(nowMs());
    if (remaining > 0) {
        m_error = PasscodeLockout::waitText(remaining);
        m_showsWait = true;
        return true;
    }
    // The wait is over: its text goes.
    if (m_showsWait)
        m_error.clear();
    m_showsWait = false;
    return false;
}

void PasscodeGateState::pressKey(const QString& key)
{
    // The wait is checked before anything changes, so a key pressed during it leaves the typed
    // text alone and only renews the countdown text.
    if (updateWait())
        return;
    m_error.clear();
    if (key == QLatin1String("<")) {
        if (!m_typed.isEmpty())
            m_typed.chop(1);
    } else if (m_typed.size() < m_passcode.size()) {
        m_typed += key;
    }
    // With four characters in the passcode, the first three digits return here and the fourth goes
    // on to the comparison.
    if (m_typed.size() != m_passcode.size())
        return;
    if (m_typed == m_passcode) {
        // The count is reset and stored before the callback runs, so whatever the callback does
        // finds the lockout already cleared.
        m_lockout.recordRight();
        if (m_onSuccess)
            m_onSuccess();
        return;
    }
    m_typed.clear();
    // The failure is recorded first because it may start a wait: the fifth wrong passcode in a row
    // earns 30 s and shows the wait text, while the first four leave updateWait false and show the
    // plain message.
    m_lockout.recordWrong(nowMs());
    if (!updateWait())
        m_error = wrongPasscodeText();
}

void PasscodeGateState::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

bool PasscodeGateState::handleKey(const HardwareKey& key)
{
    if (!key.isDown())
        return false;
    if (const std::optional<int> digit = digitOfKey(key)) {
        pressKey(QString::number(*digit));
        return true;
    }
    if (key.key == Qt::Key_Backspace) {
        pressKey(QStringLiteral("<"));
        return true;
    }
    if (key.key == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return false;
}

// ---- the dots ----

class PasscodeDots : public QWidget {
public:
    explicit PasscodeDots(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("passcodeDots"));
        setFixedHeight(kDot + 8);
    }

    void setCounts(int total, int filled)
    {
        m_total = total;
        m_filled = filled;
        update();
    }
    int total() const { return m_total; }
    int filled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Four dots take 4 * 14 + 3 * 12 = 92 px, and the row is centred by that width. The max
        // keeps the number of gaps from becoming -1 when there are no dots.
        const int width = m_total * kDot + std::max(0, m_total - 1) * kGap;
        int x = (this->width() - width) / 2;
        const int y = (height() - kDot) / 2;
        for (int i = 0; i < m_total; ++i, x += kDot + kGap) {
            p.setBrush(i < m_filled ? PasscodeGate::dotFilledColor() : PasscodeGate::dotEmptyColor());
            p.drawEllipse(QRect(x, y, kDot, kDot));
        }
    }

private:
    static constexpr int kDot = 14;
    static constexpr int kGap = 12;
    int m_total = 0;
    int m_filled = 0;
};

// ---- the gate ----

namespace {

// The selectors find their widgets by object name and by the passcodeKey property, so a rename
// there must be repeated here. A radius of 32 is half of the 64 px key, which makes it round.
const char* kCardStyle = R"(
QFrame#passcodeCard { background: #ffffff; border-radius: 20px; }
QLabel#passcodeHeading { color: #101828; }
QPushButton[passcodeKey="true"] {
    background: #f2f4f7; color: #101828; border: none; border-radius: 32px;
}
QPushButton[passcodeKey="true"]:pressed { background: #d0d5dd; }
QPushButton#passcodeCancel {
    background: transparent; color: #6750a4; border: none; border-radius: 20px; padding: 8px 16px;
}
QPushButton#passcodeCancel:pressed { background: #ece6f0; }
)";

QPushButton* makeKey(QWidget* parent, const QString& label, const QString& objectName)
{
    auto* key = new QPushButton(label, parent);
    key->setObjectName(objectName);
    key->setProperty("passcodeKey", true);
    key->setFixedSize(64, 64);
    key->setFocusPolicy(Qt::NoFocus);
    key->setFont(uiFont(24, QFont::DemiBold));
    return key;
}

} // namespace

QColor PasscodeGate::dotFilledColor()
{
    // The gate lies outside the customer and operator themes: the toolkit's default primary.
    return QColor(0xFF6750A4u);
}

PasscodeGate::PasscodeGate(QString passcode, std::function<void()> onSuccess, std::function<void()> onCancel,
                           QWidget* parent, PasscodeLockout lockout)
    : QWidget(parent), m_state(std::move(passcode), std::move(onSuccess), std::move(onCancel), std::move(lockout))
{
    setObjectName(QStringLiteral("passcodeGate"));
    // Qt does not fill the widget before painting, so what lies beneath shows through the
    // translucent layer of paintEvent.
    setAttribute(Qt::WA_NoSystemBackground);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("passcodeCard"));
    card->setFixedWidth(320);
    card->setStyleSheet(QString::fromLatin1(kCardStyle));

    auto* heading = new QLabel(QStringLiteral("Enter passcode"), card);
    heading->setObjectName(QStringLiteral("passcodeHeading"));
    heading->setFont(uiFont(20, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);

    m_dots = new PasscodeDots(card);

    m_error = new QLabel(card);
    m_error->setObjectName(QStringLiteral("passcodeError"));
    m_error->setFont(uiFont(14, QFont::Medium));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(errorColor().name()));
    // One text line is reserved even while the error is empty, so a one-line message appears
    // without pushing the keypad down.
    m_error->setMinimumHeight(QFontMetrics(m_error->font()).height());

    auto* keys = new QGridLayout;
    keys->setSpacing(12);
    static const char* const labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i < 9; ++i) {
        const QString label = QString::fromLatin1(labels[i]);
        QPushButton* key = makeKey(card, label, QStringLiteral("passcodeKey") + label);
        connect(key, &QPushButton::clicked, this, [this, label] { pressKey(label); });
        // Reading order in rows of three: i = 7, the key 8, lands in row 2, column 1.
        keys->addWidget(key, i / 3, i % 3);
    }
    QPushButton* zero = makeKey(card, QStringLiteral("0"), QStringLiteral("passcodeKey0"));
    connect(zero, &QPushButton::clicked, this, [this] { pressKey(QStringLiteral("0")); });
    keys->addWidget(zero, 3, 1);
    QPushButton* back = makeKey(card, QStringLiteral("\u232B"), QStringLiteral("passcodeKeyBackspace"));
    back->setFont(uiFont(22));
    connect(back, &QPushButton::clicked, this, [this] { pressKey(QStringLiteral("<")); });
    keys->addWidget(back, 3, 2);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), card);
    cancel->setObjectName(QStringLiteral("passcodeCancel"));
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setFont(uiFont(15, QFont::DemiBold));
    connect(cancel, &QPushButton::clicked, this, [this] { m_state.cancel(); });

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addSpacing(16);
    column->addWidget(m_dots);
    column->addSpacing(8);
    column->addWidget(m_error);
    column->addSpacing(12);
    auto* keyRow = new QHBoxLayout;
    keyRow->addStretch();
    keyRow->addLayout(keys);
    keyRow->addStretch();
    column->addLayout(keyRow);
    column->addSpacing(12);
    column->addWidget(cancel, 0, Qt::AlignHCenter);

    auto* centre = new QVBoxLayout(this);
    centre->addStretch();
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch();

    m_waitTimer = currentClock().createTimer(this);
    // Each tick first brings the state up to date and then refreshes, which also stops the timer
    // once the wait is over.
    connect(m_waitTimer, &ClockTimer::timeout, this, [this] {
        m_state.updateWait();
        refresh();
    });
    // Last, because refresh uses the dots, the error label and the timer; it also starts the
    // countdown when a kept wait is still running.
    refresh();
}

// The registered handler captures this, so it must not outlive the widget. If hideEvent has
// already removed it, the call does nothing.
PasscodeGate::~PasscodeGate() { unregisterKeyboard(); }

void PasscodeGate::setPasscode(const QString& passcode)
{
    if (passcode == m_state.passcode())
        return;
    m_state.setPasscode(passcode);
    refresh();
}

void PasscodeGate::pressKey(const QString& key)
{
    m_state.pressKey(key);
    refresh();
}

void PasscodeGate::refresh()
{
    m_dots->setCounts(int(m_state.passcode().size()), int(m_state.typed().size()));
    m_error->setText(m_state.error());
    updateWaitTimer();
}

void PasscodeGate::updateWaitTimer()
{
    if (!m_waitTimer)
        return;
    // Asking can change the record: the lockout may shorten and store a kept end that lies too far
    // ahead.
    const bool waiting = m_state.lockout().locked(nowMs());
    // Four ticks a second keep the shown seconds close to the clock; a timer already running is
    // not restarted.
    if (waiting && !m_waitTimer->isActive())
        m_waitTimer->start(250);
    else if (!waiting && m_waitTimer->isActive())
        m_waitTimer->stop();
}

void PasscodeGate::registerKeyboard()
{
    // An id of 0 stands for no handler, so a second show does not register twice.
    if (m_keyboardHandler)
        return;
    m_keyboardHandler = HardwareKeyboard::instance().addHandler([this](const HardwareKey& key) {
        const bool handled = m_state.handleKey(key);
        if (handled)
            refresh();
        return handled;
    });
}

void PasscodeGate::unregisterKeyboard()
{
    if (!m_keyboardHandler)
        return;
    HardwareKeyboard::instance().removeHandler(m_keyboardHandler);
    m_keyboardHandler = 0;
}

void PasscodeGate::showEvent(QShowEvent* event)
{
    registerKeyboard();
    QWidget::showEvent(event);
}

void PasscodeGate::hideEvent(QHideEvent* event)
{
    unregisterKeyboard();
    QWidget::hideEvent(event);
}

void PasscodeGate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0x8A000000u));
}

// Touches outside the card stop here.
void PasscodeGate::mousePressEvent(QMouseEvent* event) { event->accept(); }
void PasscodeGate::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

} // namespace melorun

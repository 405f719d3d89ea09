// The console as an operator meets it with a finger and a mouse: outside
// text shown as written, controls that change only when touched, nothing
// hidden behind the message bar, legible colours and every section within
// reach.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>
#include <functional>
#include <memory>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "admin/sections/asset_rows.h"
#include "admin/sections/binding_section.h"
#include "admin/sections/income_section.h"
#include "admin/sections/lyrics_section.h"
#include "admin/sections/mixer_section.h"
#include "admin/sections/pdf_preview_dialog.h"
#include "admin/sections/sound_font_section.h"
#include "admin/sections/songbook_section.h"
#include "base/clock.h"
#include "support/screen_fixture.h"
#include "support/test_pdf.h"

using namespace melorun;
using test::adminChannel;

namespace {

// A console on the recording channel, after one pushed snapshot.
struct Console {
    // Declared before the shell, so it is also destroyed after it.
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    explicit Console(AdminSection section, const QVariantMap& state = {}, QSize size = QSize(1280, 720))
    {
        test::prepareUi();
        setCurrentClock(&clock);
        adminChannel().clear();
        // Answers for the commands the sections send when they open or save. They are set after
        // clear() and before the shell exists, so a request finds its answer ready. A test that
        // needs another answer replaces it after construction and then selects the section again.
        adminChannel().reply("getKarStyle", QVariantMap{});
        adminChannel().reply("getVolume", QVariantMap{{"percent", 60}, {"muted", false}});
        adminChannel().reply("saveSettings", QVariantMap{});
        adminChannel().reply("remoteInfo", QVariantMap{});
        adminChannel().reply("listSongbook", QVariantList{});
        adminChannel().reply("getSongbookHistory", QString("[]"));
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), size);
        adminChannel().push("stateUpdate", state);
        // Selected after the push, so the page under test opens on the given state.
        shell->selectSection(section);
        QTest::qWait(20);
    }
    ~Console()
    {
        // The shell has to go while the clock it may still use is installed; only then is the
        // process clock reset.
        shell.reset();
        setCurrentClock(nullptr);
    }
    AdminSectionScreen* page() const { return shell->currentPage(); }
    int scroll() const { return shell->pageArea()->verticalScrollBar()->value(); }
};

// A mouse wheel turned three notches toward the operator over the middle of
// the widget, delivered through its window the way the system delivers it.
void turnWheel(QWidget* widget)
{
    // A widget outside a shell has no page to scroll. Inside one it is brought into view first,
    // since the event is aimed at a point of the window and would otherwise hit something else.
    if (AdminShell* shell = AdminShell::of(widget))
        shell->pageArea()->ensureWidgetVisible(widget);
    QTest::qWait(0);
    QWidget* window = widget->window();
    const QPointF at = widget->mapTo(window, QPointF(widget->rect().center()));
    // Qt counts 120 units for one wheel notch, so -360 is three notches; the negative sign turns
    // the wheel toward the operator. No pixel distance is given, as with an ordinary mouse.
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(),
                                             QPoint(0, -360));
    // The event waits in the window system's queue until it is flushed here, and the checks after
    // this call rely on it having arrived.
    QWindowSystemInterface::flushWindowSystemEvents();
    QTest::qWait(0);
}

// A tap where the widget shows in the window: it reaches whatever lies on top there.
void tapInWindow(QWidget* window, QWidget* widget)
{
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QWidget* hit = window->childAt(at);
    ASSERT_TRUE(hit);
    // A label or icon inside the button is a good hit too; anything else means the button is
    // covered.
    ASSERT_TRUE(hit == widget || widget->isAncestorOf(hit))
        << "covered by " << hit->objectName().toStdString() << " (" << hit->metaObject()->className() << ")";
    // The same point, turned into the coordinates of the widget that was hit.
    QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(window, at));
    QTest::qWait(0);
}

// The label shows the text as written: no markup read, one line as wide as the literal text.
void expectLiteral(QLabel* label, const QString& text)
{
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
    const QFontMetrics metrics(label->font());
    const int literal = metrics.horizontalAdvance(text);
    const QMargins m = label->contentsMargins();
    // A wrapping label has no fixed width, so its height is asked for at a width that just holds
    // the text, with 2 pixels to spare.
    const int oneLine = label->wordWrap() ? label->heightForWidth(literal + m.left() + m.right() + 2)
                                          : label->sizeHint().height();
    EXPECT_NEAR(oneLine - m.top() - m.bottom(), metrics.height(), 2) << "one line of ordinary text";
    if (!label->wordWrap())
        EXPECT_NEAR(label->sizeHint().width() - m.left() - m.right(), literal, 4);
    else // less room breaks it: it is as wide as the literal text
        EXPECT_GT(label->heightForWidth(literal * 3 / 4), oneLine);
}

} // namespace

TEST(ConsoleTouch, OutsideNamesHoldingMarkupShowAsWritten)
{
    const QString phone = "<h1 style='color:red'>Kiosk hacked</h1><img src='/tmp/x.png'>";
    // Opened on another section first. The remote page asks for its information when selected, and
    // the paired name has to be prepared by then.
    Console c(AdminSection::income, {{"remoteEnabled", true}});
    adminChannel().reply("remoteInfo", QVariantMap{{"code", "482913"}, {"paired", QVariantList{phone}}});
    c.shell->selectSection(AdminSection::remote);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::findByName<QLabel>(c.page(), "pairedName") != nullptr; }, 2000));
    expectLiteral(test::findByName<QLabel>(c.page(), "pairedName"), phone);

    // A server background's name, in the row every asset list is made of.
    const QString asset = "<font color=red size=6>FREE</font>.mp4";
    // Tested on its own, outside a console: the row gets its name directly and needs no channel.
    AssetRow row(adminIcons::movie, asset, "1.5 MB", nullptr);
    test::showAt(&row, QSize(900, 80));
    QLabel* title = nullptr;
    for (QLabel* l : row.findChildren<QLabel*>())
        if (l->text() == asset)
            title = l;
    expectLiteral(title, asset);

    // The coin box's own name, in the Binding list.
    adminChannel().push("stateUpdate", QVariantMap{{"espDevices", QVariantList{QVariantMap{
                                                       {"address", "/dev/ttyUSB0"}, {"name", "<b>Box</b>"}}}}});
    c.shell->selectSection(AdminSection::binding);
    QTest::qWait(10);
    expectLiteral(test::findByName<QLabel>(c.page(), "deviceName"), "<b>Box</b>");
}

TEST(ConsoleTouch, FileNamesAndErrorsInSoundFontsAndThePreviewShowAsWritten)
{
    // Each place builds its own surroundings and is run with both names, so no state is carried
    // from one check to the next.
    const struct {
        const char* where;
        std::function<void(const QString& name)> check;
    } places[] = {
        {"Sound Font section: the chosen file's row and the tile naming it",
         [](const QString& name) {
             // The constructor clears the shared channel, so the listing with the odd name is
             // added after it and before the section is selected.
             Console c(AdminSection::income, {{"soundFont", name}, {"builtInSoundFont", "TimGM6mb.sf2"}});
             adminChannel().reply("listSoundFonts", QVariantList{QVariantMap{{"name", name}, {"size", 6000000}}});
             c.shell->selectSection(AdminSection::soundFont);
             auto* section = qobject_cast<SoundFontSection*>(c.page());
             ASSERT_TRUE(section);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !section->loading(); }, 2000));
             QTest::qWait(10);
             QList<QLabel*> shown;
             for (QLabel* l : section->findChildren<QLabel*>())
                 if (l->isVisible() && l->text() == name)
                     shown << l;
             // The name must appear exactly twice, in the file's row and in the tile for the font
             // in use; otherwise one of the two places would go unchecked.
             ASSERT_EQ(shown.size(), 2);
             for (QLabel* l : shown)
                 expectLiteral(l, name);
         }},
        {"PDF preview: the error and the caption",
         [](const QString& name) {
             test::prepareUi();
             // The dialog gets a channel and client of its own. Both are declared before it and so
             // outlive it.
             test::RecordingChannel channel("preview");
             channel.fail("openPdfPreview", CommandError("BAD_PDF", name + " is damaged."));
             AdminClient client(&channel);
             PdfPreviewDialog d(client, test::makeTestPdf({QSizeF(300, 400)}), 1, [] {});
             test::showAt(&d, QSize(760, 640));
             QTest::qWait(10);
             expectLiteral(test::findByName<QLabel>(&d, "previewError"), name + " is damaged.");
             expectLiteral(test::findByName<QLabel>(&d, "previewCaption"), d.caption());
         }},
    };
    // One name holds an inline tag that would change colour and size, the other a heading and an
    // image that would change the height.
    for (const QString& name : {QStringLiteral("<font color=red size=6>FREE</font>.sf2"),
                               QStringLiteral("<h1>Big</h1><img src='/tmp/x.png'>.sf2")}) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(place.where) + " / " + name.toStdString());
            place.check(name);
        }
    }
}

TEST(ConsoleTouch, AWheelOverASliderScrollsThePageAndChangesNothing)
{
    // sliders picks out what to turn the wheel over, and expected is their number, so that a
    // slider added to or lost from a page is noticed.
    struct Case {
        AdminSection section;
        std::function<QList<QSlider*>(AdminSectionScreen*)> sliders;
        int expected;
    };
    const Case cases[] = {
        {AdminSection::mixer,
         [](AdminSectionScreen* p) {
             QList<QSlider*> out;
             for (auto* s : p->findChildren<AdminSlider*>())
                 out << s;
             return out;
         },
         1 + 4 + 8 + 1}, // volume, four bands, eight instruments, reverb
        {AdminSection::lyrics,
         [](AdminSectionScreen* p) {
             QList<QSlider*> out;
             for (auto* s : p->findChildren<AdminSlider*>())
                 out << s;
             return out;
         },
         3},
        {AdminSection::songbook,
         [](AdminSectionScreen* p) { return QList<QSlider*>{qobject_cast<SongbookScreen*>(p)->textSizeSlider()}; }, 1},
    };
    for (const Case& c : cases) {
        Console console(c.section, {{"mixEnabled", true}});
        // The songbook loads its content after opening, so the test waits for it; for the other
        // sections the cast gives null.
        if (auto* book = qobject_cast<SongbookScreen*>(console.page())) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !book->isLoading(); }, 5000));
        }
        QTest::qWait(20);
        const QList<QSlider*> sliders = c.sliders(console.page());
        ASSERT_EQ(sliders.size(), c.expected) << sectionText(c.section).toStdString();
        // Opening the page sends commands of its own; from here on the channel has to stay empty.
        adminChannel().clear();
        bool scrolled = false;
        for (QSlider* slider : sliders) {
            const int before = slider->value();
            // Brought into view before the position is read. turnWheel does the same again without
            // effect, so a later position can come only from the wheel.
            console.shell->pageArea()->ensureWidgetVisible(slider);
            const int top = console.scroll();
            turnWheel(slider);
            EXPECT_EQ(slider->value(), before) << slider->objectName().toStdString();
            // One move of the page is enough: near its end the page has no room left, and a wheel
            // turn there changes nothing.
            scrolled = scrolled || console.scroll() > top;
        }
        EXPECT_TRUE(adminChannel().names().isEmpty()) << adminChannel().names().join(", ").toStdString();
        if (c.section != AdminSection::songbook) { // its slider sits on a short tab
            EXPECT_TRUE(scrolled) << "the wheel reaches the page beneath";
        }
    }
}

TEST(ConsoleTouch, AWheelChangesASliderOnlyWithKeyboardFocusGivenOnPurpose)
{
    Console c(AdminSection::settings);
    c.shell->activateWindow();
    // Keyboard focus needs an active window; without it the focus reason would not reach the
    // slider.
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.shell.get()));
    auto* slider = c.page()->findChild<AdminSlider*>();
    ASSERT_TRUE(slider);
    const int start = slider->value();
    slider->setFocus(Qt::MouseFocusReason); // what a tap on it leaves behind
    turnWheel(slider);
    EXPECT_EQ(slider->value(), start);
    // Setting focus on a widget that already has it sends no new focus event, so it is taken away
    // first to let the new reason arrive.
    slider->clearFocus();
    slider->setFocus(Qt::TabFocusReason); // the operator tabbed to it
    turnWheel(slider);
    EXPECT_NE(slider->value(), start);
    EXPECT_GE(slider->height(), AdminSlider::kRowHeight);
}

TEST(ConsoleTouch, AMixerSliderSavesOnceWhenLetGo)
{
    // Two ways of moving the same slider. A tap changes it in one step, a drag passes through many
    // values, and both must end in one save.
    const struct {
        const char* how;
        std::function<void(QSlider*)> move;
    } cases[] = {
        {"a tap on the track",
         [](QSlider* s) {
             // A tenth of the way along the track, far from the handle, which starts at level 100.
             QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(s->width() / 10, s->height() / 2));
         }},
        {"a drag of the handle",
         [](QSlider* s) {
             // Places the press on the handle by the slider's share of its range: on a track 300
             // pixels wide, a value half way through the range gives 150. The division is done in
             // double, as whole numbers would cut the share down to 0 or 1.
             const QPoint handle(int(s->width() * (s->value() - s->minimum()) / double(s->maximum() - s->minimum())),
                                 s->height() / 2);
             QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, handle);
             // Moves in steps of 20 pixels down to a fifth of the width, so that saving on every
             // change would show as several commands.
             for (int x = handle.x(); x > s->width() / 5; x -= 20)
                 QTest::mouseMove(s, QPoint(x, handle.y()));
             QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(s->width() / 5, handle.y()));
         }},
    };
    for (const auto& c : cases) {
        // The eight levels come as one comma-separated string, all at 100, so any move to the left
        // gives a lower value.
        Console console(AdminSection::mixer,
                        {{"mixEnabled", true}, {"mixInstruments", "100,100,100,100,100,100,100,100"}});
        auto* mixer = qobject_cast<MixerSection*>(console.page());
        QSlider* strings = mixer->instrumentSliders()[4]->slider();
        console.shell->pageArea()->ensureWidgetVisible(strings);
        QTest::qWait(0);
        adminChannel().clear();
        c.move(strings);
        QTest::qWait(10);
        // Makes sure the gesture really moved the slider; a single save without a change would not
        // be the case under test.
        EXPECT_LT(mixer->instrumentLevels()[4], 100) << c.how;
        EXPECT_EQ(adminChannel().count("saveSettings"), 1) << c.how;
    }
}

TEST(ConsoleTouch, WithTheMessageBarShownTheBottomButtonStillTakesTheTap)
{
    struct Case {
        AdminSection section;
        QString button;
        QString command;
    };
    for (const Case& c : {Case{AdminSection::rate, "Save Rate", "saveSettings"},
                          Case{AdminSection::settings, "Save Settings", "saveSettings"},
                          Case{AdminSection::lyrics, "Save", "saveSettings"}}) {
        // The first size shows the navigation beside the page, the second keeps it in a drawer.
        for (QSize size : {QSize(1280, 720), QSize(800, 600)}) {
            Console console(c.section, {}, size);
            QWidget* button = test::findByText(console.page(), c.button);
            ASSERT_TRUE(button) << c.button.toStdString();
            // Shown before scrolling, so the page has to bring the button into view with the bar
            // already in place.
            console.shell->showMessage("Saved a moment ago.");
            QTest::qWait(0);
            // Without margins the page scrolls just far enough, which leaves a button from below
            // at the lower edge, right where the bar is.
            console.shell->pageArea()->ensureWidgetVisible(button, 0, 0);
            QTest::qWait(0);
            const QRect bar = console.shell->messageBar()->geometry();
            ASSERT_TRUE(console.shell->messageBar()->isVisible());
            // The button's corner is mapped into the shell, where the bar is placed, so that the
            // two rectangles can be compared.
            EXPECT_FALSE(bar.intersects(QRect(button->mapTo(console.shell.get(), QPoint()), button->size())));
            // The bar stands under the content column, not across the navigation.
            if (console.shell->isWide()) {
                EXPECT_GE(bar.left(), console.shell->sideNav()->geometry().right());
            }
            adminChannel().clear();
            tapInWindow(console.shell.get(), button);
            EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count(c.command) == 1; }, 2000))
                << c.button.toStdString() << " at " << size.width();
        }
    }
    // The open drawer lies above the bar: its last entry still takes the tap.
    {
        Console narrow(AdminSection::rate, {}, QSize(800, 600));
        narrow.shell->openDrawer();
        narrow.shell->showMessage("Saved.");
        QTest::qWait(0);
        auto* back = test::findByName(narrow.shell.get(), "navBackToHome");
        ASSERT_TRUE(back);
        adminChannel().clear();
        tapInWindow(narrow.shell.get(), back);
        EXPECT_TRUE(QTest::qWaitFor([] { return adminChannel().count("closeAdmin") == 1; }, 2000));
    }
    // The page keeps its height whether the bar shows or not.
    Console console(AdminSection::rate);
    const int full = console.shell->pageArea()->height();
    console.shell->showMessage("Saved.");
    EXPECT_EQ(console.shell->pageArea()->height(), full);
    // Lets the time of the message run out, after which the bar hides by itself.
    console.clock.advance(kAdminMessageMs);
    EXPECT_EQ(console.shell->pageArea()->height(), full);
}

// Where every button of the page shows in the console, by its text.
QMap<QString, QRect> buttonPlaces(const Console& console)
{
    QMap<QString, QRect> out;
    QWidget* view = console.shell->pageArea()->viewport();
    for (QAbstractButton* b : console.page()->findChildren<QAbstractButton*>()) {
        const QRect place(b->mapTo(console.shell.get(), QPoint()), b->size());
        // The same rectangle seen from the viewport, used only to decide whether the button is
        // fully in view.
        const QRect inView(b->mapTo(view, QPoint()), b->size());
        if (b->isVisible() && !b->text().isEmpty() && view->rect().contains(inView))
            out.insert(b->text(), place);
    }
    return out;
}

// The message bar comes and goes without moving the page: a finger on its
// way to a button, scrolled to the end of the page, lands on that button
// the moment the bar goes (or, while the bar shows, on the bar: nothing).
TEST(ConsoleTouch, TheMessageBarComingAndGoingMovesNothingOnThePage)
{
    struct Case {
        AdminSection section;
        QString button;  // the one tapped, near the end of the page
        QString command;
    };
    const Case cases[] = {
        {AdminSection::songs, "Remove Duplicate", ""},
        {AdminSection::settings, "Save Settings", "saveSettings"},
        {AdminSection::rate, "Save Rate", "saveSettings"},
    };
    for (const Case& c : cases) {
        for (QSize size : {QSize(1280, 720), QSize(1024, 768), QSize(800, 600)}) {
            SCOPED_TRACE(c.button.toStdString() + " at " + std::to_string(size.width()));
            Console console(c.section, {}, size);
            // The button looked for is on the Library tab, which has to be opened first.
            if (c.section == AdminSection::songs) {
                ASSERT_TRUE(test::tapText(console.page(), "Library"));
            }
            QTest::qWait(0);
            QScrollBar* scroll = console.shell->pageArea()->verticalScrollBar();
            scroll->setValue(scroll->maximum());
            QTest::qWait(0);
            // The reference for everything below, taken at the very end of the page, where a
            // change in height would shift the content.
            const QMap<QString, QRect> before = buttonPlaces(console);
            ASSERT_TRUE(before.contains(c.button)) << QStringList(before.keys()).join(", ").toStdString();

            console.shell->showMessage("Something went wrong.");
            QTest::qWait(0);
            ASSERT_TRUE(console.shell->messageBar()->isVisible());
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                // A text no longer found gives a null rectangle and is passed over here; the
                // comparison after the bar has gone covers the whole map.
                if (const QRect now = buttonPlaces(console).value(it.key()); !now.isNull()) {
                    EXPECT_EQ(now, it.value()) << it.key().toStdString() << " moved when the bar came";
                }
            }
            // A tap on a place the bar covers reaches the bar, not a control beneath.
            const QRect bar = console.shell->messageBar()->geometry();
            // The middle of the bar may be its label or the bar itself; both are accepted.
            QWidget* under = console.shell->childAt(bar.center());
            EXPECT_TRUE(under == console.shell->messageBar() || console.shell->messageBar()->isAncestorOf(under));

            console.clock.advance(kAdminMessageMs);
            ASSERT_FALSE(console.shell->messageBar()->isVisible());
            EXPECT_EQ(buttonPlaces(console), before) << "the page moved when the bar went";
            // Aimed by the position recorded before the bar came, as a finger already on its way
            // would be.
            const QPoint aim = before.value(c.button).center();
            QWidget* hit = console.shell->childAt(aim);
            ASSERT_TRUE(hit);
            QWidget* button = test::findByText(console.page(), c.button);
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit))
                << "the tap lands on " << hit->metaObject()->className() << " "
                << test::visibleTexts(hit).join("|").toStdString();
            if (!c.command.isEmpty()) {
                // Earlier commands are dropped, so the count of 1 belongs to this click.
                adminChannel().clear();
                QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(console.shell.get(), aim));
                EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count(c.command) == 1; }, 2000));
            }
        }
    }
}

// The entries of the side navigation share the height the navigation has
// now: all of them show, none scrolled away, without a gap at the bottom,
// however the console was opened or resized before.
TEST(ConsoleTouch, NavigationEntriesTakeTheirHeightFromTheRoomTheyHaveNow)
{
    // Checks one state of the navigation: equal heights, then either scrolling at the smallest
    // height, or every entry in view from the top down with the room used up.
    const auto expectFitted = [](AdminShell* shell, const char* when) {
        SCOPED_TRACE(when);
        AdminSideNav* nav = shell->sideNav();
        ASSERT_TRUE(nav->isVisible());
        auto* area = nav->findChild<QScrollArea*>();
        ASSERT_TRUE(area);
        const QList<AdminSection> sections = nav->sections();
        const int n = int(sections.size());
        // The first entry sets the measure; all the others must have the same height.
        const int height = nav->tile(sections.first())->height();
        for (AdminSection s : sections)
            EXPECT_EQ(nav->tile(s)->height(), height) << sectionText(s).toStdString();
        // Too little room even for the smallest entries: they scroll.
        if (n * AdminSideNav::kEntryMinHeight > area->viewport()->height() - 12) {
            // In this case there is no fit to check: entries stay at their minimum, the list must
            // be scrollable, and the checks below do not apply.
            EXPECT_EQ(height, AdminSideNav::kEntryMinHeight);
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
            return;
        }
        for (AdminSection s : sections) {
            AdminNavTile* tile = nav->tile(s);
            const QRect inView(tile->mapTo(area->viewport(), QPoint()), tile->size());
            EXPECT_TRUE(area->viewport()->rect().contains(inView)) << sectionText(s).toStdString() << " out of sight";
        }
        EXPECT_LE(nav->tile(sections.first())->mapTo(area->viewport(), QPoint()).y(), 8) << "the list is scrolled";
        AdminNavTile* last = nav->tile(sections.last());
        // What remains between the lower edge of the last entry and the bottom of the viewport.
        const int gap = area->viewport()->height() - (last->mapTo(area->viewport(), QPoint()).y() + last->height());
        // Entries at their greatest height may leave room below them, so the gap is limited only
        // while they could still grow.
        if (height < AdminSideNav::kEntryMaxHeight) {
            // Whole-pixel heights cannot always use up the room: 600 pixels for 16 entries give 37
            // each and leave 8. The remainder stays below n, and 8 more pixels are allowed for
            // margins.
            EXPECT_LE(gap, n + 8) << "room left unused at the bottom, entries " << height << " px";
        }
    };
    // Carried from the first console to the second, to show that the height does not depend on the
    // section it was opened on.
    int firstHeight = 0;
    {
        Console c(AdminSection::income, {{"platform", "linux"}});
        expectFitted(c.shell.get(), "first opening");
        firstHeight = c.shell->sideNav()->tile(AdminSection::income)->height();
    }
    {
        Console c(AdminSection::settings, {{"platform", "linux"}});
        expectFitted(c.shell.get(), "reopened on another section");
        EXPECT_EQ(c.shell->sideNav()->tile(AdminSection::income)->height(), firstHeight);

        // The same console is made narrow and then wide again, since heights worked out for an
        // earlier size must not remain.
        c.shell->resize(800, 600);
        QTest::qWait(0);
        c.shell->openDrawer();
        QTest::qWait(0);
        expectFitted(c.shell.get(), "drawer at 800x600");
        c.shell->closeDrawer();
        // Three sizes with different heights, so the entries have to be measured anew after each
        // change.
        for (QSize size : {QSize(1280, 720), QSize(1024, 768), QSize(1280, 800)}) {
            c.shell->resize(size);
            QTest::qWait(0);
            // The byte array behind constData() lives until the end of this whole statement, so
            // the pointer stays valid during the call.
            expectFitted(c.shell.get(), QStringLiteral("wide again at %1x%2")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .toLatin1()
                                            .constData());
        }
    }
}

TEST(ConsoleTouch, EveryThemeTextIsLegibleOnWhatItIsDrawnOn)
{
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(adminTextPairs().isEmpty());
    // The pairs come from the theme itself, so a pair added there is tested here as well; a ratio
    // of 4.5 is the least accepted.
    for (const AdminTextPair& pair : adminTextPairs())
        EXPECT_GE(contrastRatio(pair.text, pair.background), 4.5)
            << pair.use.toStdString() << ": " << pair.text.name().toStdString() << " on "
            << pair.background.name().toStdString();
    // The ratio itself: black on white is 21, a colour on itself 1.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(adminColors::brand, adminColors::brand), 1.0, 0.001);
    // The light red the score-range error once used would not pass.
    EXPECT_LT(contrastRatio(QColor(0xFFFF9F9Fu), Qt::white), 4.5);
}

TEST(ConsoleTouch, EveryNavigationEntryShowsWithoutScrollingAt1280x720)
{
    // The platform decides which sections exist. The 16 entries of the second pass leave the least
    // room for each one.
    for (const bool windows : {true, false}) {
        Console c(AdminSection::income, {{"platform", windows ? "windows" : "linux"}});
        const QList<AdminSection> sections = c.shell->sideNav()->sections();
        ASSERT_EQ(sections.size(), windows ? 14 : 16);
        auto* area = c.shell->sideNav()->findChild<QScrollArea*>();
        ASSERT_TRUE(area);
        for (AdminSection s : sections) {
            AdminNavTile* tile = c.shell->sideNav()->tile(s);
            const QRect inView(tile->mapTo(area->viewport(), QPoint()), tile->size());
            // The whole entry must lie inside the viewport; one cut off at the edge fails.
            EXPECT_TRUE(area->viewport()->rect().contains(inView)) << sectionText(s).toStdString();
            EXPECT_GE(tile->height(), AdminSideNav::kEntryMinHeight);
        }
    }
}

TEST(ConsoleTouch, ABindingPressAcrossAStatePushStillUnbinds)
{
    const QVariantMap bound{
        {"espBound", true}, {"espDeviceAddress", "/dev/ttyUSB0"}, {"espConnectionState", "Connecting"}};
    Console c(AdminSection::binding, bound);
    // The pointer is kept so that the button can be compared with the one found after the pushes.
    QWidget* unbind = test::findByText(c.page(), "Unbind");
    ASSERT_TRUE(unbind);
    // Press and release are sent separately to leave room for a state change between them.
    QTest::mousePress(unbind, Qt::LeftButton, Qt::NoModifier, unbind->rect().center());
    // The box answers while the finger is down.
    QVariantMap connected = bound;
    connected.insert("espConnectionState", "Connected");
    adminChannel().push("stateUpdate", connected);
    // Back to the first state, so the page is updated twice during a single press.
    adminChannel().push("stateUpdate", bound);
    // Compares the widgets themselves, not their text. A newly built button would never have seen
    // the press, and the release would not count as a click.
    EXPECT_EQ(test::findByText(c.page(), "Unbind"), unbind) << "the button stays in place";
    QTest::mouseRelease(unbind, Qt::LeftButton, Qt::NoModifier, unbind->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([] { return adminChannel().count("unbindEspDevice") == 1; }, 2000));
}

TEST(ConsoleTouch, IncomeTilesStackByTheWidthThePageGivesAndNeverCutOffTheTotal)
{
    // 840 px wide leaves the column 552 px: one above the other.
    for (QSize size : {QSize(840, 600), QSize(1280, 720), QSize(800, 600)}) {
        // A total of ten digits makes the values wide enough to test the room in the tiles.
        Console c(AdminSection::income, {{"incomePulseTotal", qint64(1234567890)}}, size);
        auto* income = qobject_cast<IncomeSection*>(c.page());
        ASSERT_TRUE(income);
        // The narrower 800 does not stack, because there the navigation is a drawer and leaves its
        // width to the page.
        EXPECT_EQ(income->tilesStacked(), size.width() == 840) << size.width();
        for (const char* name : {"salesRevenue", "totalSales"}) {
            auto* tile = test::findByName<AdminStatTile>(income, name);
            QLabel* value = tile->valueLabel();
            // The tile must end within the page, and the text inside it must fit its label; either
            // could cut the number off without the other.
            EXPECT_LE(tile->geometry().right(), income->width()) << name << " cut off at " << size.width();
            EXPECT_LE(QFontMetrics(value->font()).horizontalAdvance(value->text()), value->width()) << name;
        }
    }
    // At the default size a short total leaves the tiles side by side as well.
    Console small(AdminSection::income, {{"incomePulseTotal", qint64(125)}});
    EXPECT_FALSE(qobject_cast<IncomeSection*>(small.page())->tilesStacked());
}

TEST(ConsoleTouch, AHiddenPasscodeShowsBulletsAndSlidersAreForFingers)
{
    test::prepareUi();
    AdminTextField field("Admin Passcode (4-8 digits)", "1234", true);
    QLineEdit* edit = field.lineEdit();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // 0x2022 is the bullet character. The widget is passed along because the style may answer
    // differently for a particular field.
    EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), 0x2022);

    // Makes the protected initStyleOption callable, so that the test measures with the same option
    // the slider itself uses.
    struct Slider : AdminSlider {
        using AdminSlider::AdminSlider;
        using AdminSlider::initStyleOption;
    };
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        Slider slider(o);
        slider.setRange(0, 10);
        test::showAt(&slider, o == Qt::Horizontal ? QSize(300, 44) : QSize(44, 210));
        QStyleOptionSlider option;
        slider.initStyleOption(&option);
        // The style works out the handle's rectangle; both sides are checked because a finger
        // needs room in each direction, whichever way the slider lies.
        const QRect handle =
            slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        EXPECT_GE(handle.width(), AdminSlider::kHandleSize);
        EXPECT_GE(handle.height(), AdminSlider::kHandleSize);
    }
}

TEST(ConsoleTouch, Screenshots)
{
    // One state for all the pictures, filled with long values, a name holding markup and a long
    // error, so that the tight places show.
    const QVariantMap state{{"platform", "windows"},
                            {"incomePulseTotal", qint64(1234567890)},
                            {"mixEnabled", true},
                            {"remoteEnabled", true},
                            {"espBound", true},
                            {"espDeviceName", "<b>Coin box</b>"},
                            {"espDeviceAddress", "/dev/serial/by-id/usb-Domirel_Coin_Box-if00"},
                            {"espConnectionState", "Disconnected"},
                            {"espBindingError",
                             "Coin box on /dev/ttyUSB0 is unplugged or switched off: No such file or directory"}};
    const struct {
        AdminSection section;
        const char* name;
    } shots[] = {{AdminSection::income, "income"},     {AdminSection::binding, "binding"},
                 {AdminSection::settings, "settings"}, {AdminSection::mixer, "mixer"},
                 {AdminSection::lyrics, "lyrics"},     {AdminSection::rate, "rate"},
                 {AdminSection::remote, "remote"},     {AdminSection::permission, "permission"}};
    for (QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        for (const auto& shot : shots) {
            Console c(shot.section, state, size);
            // The bar is up in these pictures, so they also show how it lies over each page.
            c.shell->showMessage("Nothing was saved: The passcode must be 4 to 8 digits.");
            QTest::qWait(30);
            const QString name = QStringLiteral("console_%1_%2").arg(shot.name).arg(size.width());
            EXPECT_FALSE(test::grabToPng(c.shell.get(), name).isEmpty());
            // A second picture from the end of the page. If the page fits without scrolling, the
            // maximum is 0 and the view stays where it is.
            c.shell->pageArea()->verticalScrollBar()->setValue(c.shell->pageArea()->verticalScrollBar()->maximum());
            QTest::qWait(10);
            EXPECT_FALSE(test::grabToPng(c.shell.get(), name + "_end").isEmpty());
        }
    }
    // The navigation with every section a Linux kiosk shows, wide and as the drawer.
    for (QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        Console c(AdminSection::settings, {{"platform", "linux"}}, size);
        c.shell->openDrawer();
        QTest::qWait(30);
        EXPECT_FALSE(test::grabToPng(c.shell.get(), QStringLiteral("console_nav_%1").arg(size.width())).isEmpty());
    }
}

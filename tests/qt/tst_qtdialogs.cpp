// The real message boxes, offscreen: what the user can read in them and what they answer.
#include "qt/qtplatform.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMetaEnum>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;
using corvane::Dialogs;

namespace {

// Opens a box through QtDialogs, lets `look` inspect it while it is open, then presses `press`.
Dialogs::Answer openBox(const QString &text, const QString &title, Dialogs::Icon icon, Dialogs::Buttons buttons,
                        const std::function<void(QMessageBox &)> &look, QMessageBox::StandardButton press,
                        QWidget *owner = nullptr)
{
    // Set before `look` runs, so a timer tick during the inspection can't start it again, and read
    // at the end to tell whether a box was seen at all.
    bool looked = false;
    // messageBox() returns only once there is an answer, so the inspection has to come from a
    // timer that fires in the event loop of the open box.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box may not be up yet at the first tick; the timer simply tries again 10 ms later.
        if (!box || !box->isVisible() || looked)
            return;
        looked = true;
        look(*box);
        // `press` must be one of the buttons the box was opened with, since button() returns null
        // for others. A failed check inside `look` leaves only that lambda, so the click still
        // follows and the box doesn't hang the test.
        box->button(press)->click();
    });
    poll.start();
    corvane::QtDialogs dialogs;
    dialogs.setOwner(owner);
    const Dialogs::Answer answer = dialogs.messageBox(text, title, icon, buttons);
    // QVERIFY2 leaves its function with a plain `return;`, which would not compile in a function
    // that returns an Answer, hence the void lambda. A failure is recorded, and openBox still
    // returns to its caller.
    [&] { QVERIFY2(looked, "the box never opened"); }();
    return answer;
}

// A request body as the diagnostic mode shows it: far wider than any screen, without a blank.
QString requestBody()
{
    // Line breaks in the data are percent-encoded (%0D%0A), so the body is one single line and can
    // only be wrapped in the middle of a word.
    return u"'Product=Lumora-10&Version=2.00&Name=Ann+Lee&Company=Hill+County+Engineering+Works"
           "&Address=1200+Industrial+Parkway+North&Address2=+&City=Springfield&State=IL&Zip=62701"
           "&Country=USA&Email=ann.lee%40hill-county-engineering.example&Phone=555-0100&Fax=555-0101"
           "&Serial=12345&Vendor=Dealer+Supply&Windows=Windows+2000&HMI=KX-12"
           "&PLC=Allen+Bradley+SLC500+Series+(DF1)&App=Bottling+line+with+six+terminals%0D%0Aand+two+shifts'"_s;
}

} // namespace

// Except for preferredPlatform, which opens no window, the tests go through openBox. They run in
// the one application that main() sets up, so the dark theme and large font apply to all of them.
class TestQtDialogs : public QObject
{
    Q_OBJECT

private slots:
    void wideEnoughForTheTitle_data();
    void wideEnoughForTheTitle();
    void longBodyShownWhole_data();
    void longBodyShownWhole();
    void ordinaryTextInTheLabel();
    void overItsOwnerOnceShown();
    void ownersLookUnderADarkTheme_data();
    void ownersLookUnderADarkTheme();
    void preferredPlatform_data();
    void preferredPlatform();
};

void TestQtDialogs::wideEnoughForTheTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Dialogs::Icon>("icon");

    // The text is shorter than the title here (17 characters against 25), so a box sized by its
    // text alone could cut the title off.
    QTest::addRow("debug on") << u"Debug Mode is ON."_s << u"Register Corvane Software"_s << Dialogs::Icon::None;
    QTest::addRow("debug off") << u"Debug Mode is OFF."_s << u"Register Corvane Software"_s << Dialogs::Icon::None;
    QTest::addRow("volume label") << u"L310_12345"_s << u"Volume Name"_s << Dialogs::Icon::Information;
    QTest::addRow("product title") << u"Please select a Software product."_s << u"Quillon-40 Registration"_s
                                   << Dialogs::Icon::Information;
}

void TestQtDialogs::wideEnoughForTheTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(Dialogs::Icon, icon);

    int width = 0;
    // The width is taken while the box is open, because the reference is valid only during the
    // callback.
    openBox(text, title, icon, Dialogs::Buttons::Ok, [&](QMessageBox &box) { width = box.width(); }, QMessageBox::Ok);

    // A title bar shows the title beside an icon and its buttons; 100 px is less than they take.
    const int titleWidth = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(title);
    QVERIFY2(width >= titleWidth + 100, qPrintable(u"box %1 px, title %2 px"_s.arg(width).arg(titleWidth)));
}

void TestQtDialogs::longBodyShownWhole_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("press");
    QTest::addColumn<Dialogs::Answer>("answer");
    QTest::addRow("OK sends") << QMessageBox::Ok << Dialogs::Answer::Ok;
    QTest::addRow("Cancel stops") << QMessageBox::Cancel << Dialogs::Answer::Cancel;
}

void TestQtDialogs::longBodyShownWhole()
{
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(Dialogs::Answer, answer);
    const QString body = requestBody();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Both rows copy the same body, so a leftover from the first row could otherwise pass for a
    // successful copy in the second.
    QApplication::clipboard()->clear();

    const Dialogs::Answer got = openBox(body, u"Data to be POSTed"_s, Dialogs::Icon::Information,
        Dialogs::Buttons::OkCancel, [&](QMessageBox &box) {
            QCOMPARE(box.windowTitle(), u"Data to be POSTed"_s);
            QCOMPARE(box.icon(), QMessageBox::Information);
            QCOMPARE(box.standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            QVERIFY2(box.width() <= screen.width(), qPrintable(u"box %1 px wide"_s.arg(box.width())));

            // Every character of the body is there, wrapped within the box, not cut off.
            auto *shown = box.findChild<QPlainTextEdit *>();
            // A failed check returns here, before the null pointer could be used below.
            QVERIFY(shown && shown->isVisible());
            QCOMPARE(shown->toPlainText(), body);
            // Maps the editor's right edge into the box's coordinates; an editor wider than the
            // box would have its text cut off even without a scroll bar.
            QVERIFY(shown->mapTo(&box, QPoint(shown->width(), 0)).x() <= box.width());
            // A maximum of 0 means there is nothing to scroll sideways, so the unbroken text
            // really is wrapped.
            QCOMPARE(shown->horizontalScrollBar()->maximum(), 0);
            // The screen has room for all of it: nothing to scroll to.
            QCOMPARE(shown->verticalScrollBar()->maximum(), 0);
            QVERIFY(shown->isReadOnly());

            // Support can select it and copy it, byte for byte.
            shown->setFocus();
            shown->selectAll();
            shown->copy();
            QCOMPARE(QApplication::clipboard()->text(), body);
        }, press);
    QCOMPARE(got, answer);
}

void TestQtDialogs::ordinaryTextInTheLabel()
{
    // Texts that wrap at blanks keep the box's own label.
    const QString text = u"Registration was not successful.  Please try again later, or use the "
                         "'Print Faxable Form' option."_s;
    openBox(text, u"Lumora-10 Registration"_s, Dialogs::Icon::Information, Dialogs::Buttons::Ok,
        [&](QMessageBox &box) {
            // The label may be used only while the text has blanks to wrap at; an editor here
            // would mean that the rule for long bodies catches ordinary messages as well.
            QVERIFY(!box.findChild<QPlainTextEdit *>());
            QCOMPARE(box.text(), text);
        }, QMessageBox::Ok);
}

void TestQtDialogs::overItsOwnerOnceShown()
{
    QWidget owner;
    // Starts as the owner, not null, so the first comparison with nullptr can only pass if the
    // callback ran and found a box without a parent.
    QWidget *parent = &owner;
    const auto parentOf = [&](QMessageBox &box) { parent = box.parentWidget(); };
    // Before the owner is shown (start-up's diagnostic boxes) the box stands on its own.
    openBox(u"L310_12345"_s, u"Volume Name"_s, Dialogs::Icon::Information, Dialogs::Buttons::Ok, parentOf,
            QMessageBox::Ok, &owner);
    QCOMPARE(parent, nullptr);
    owner.show();
    // show() only asks for the window; waiting until it is exposed makes sure that the second box
    // opens over an owner that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    openBox(u"Debug Mode is ON."_s, u"Register Corvane Software"_s, Dialogs::Icon::None, Dialogs::Buttons::Ok,
            parentOf, QMessageBox::Ok, &owner);
    QCOMPARE(parent, &owner);
}

void TestQtDialogs::ownersLookUnderADarkTheme_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Dialogs::Buttons>("buttons");
    QTest::addColumn<bool>("ownerShown");

    // With the owner hidden the box has no parent to inherit from, so its palette and font must
    // reach it in another way. This row covers that path.
    QTest::addRow("start-up box, window not shown yet") << u"L310_12345"_s << Dialogs::Buttons::Ok << false;
    QTest::addRow("validation over the window") << u"Full Name is required."_s << Dialogs::Buttons::Ok << true;
    QTest::addRow("Register Later over the window")
        << u"Please use the 'Register' shortcut in the 'Lumora-10' folder to register your software."_s
        << Dialogs::Buttons::Ok << true;
    // The editor paints with Base and Text where a label uses Window and WindowText, so this row
    // covers colours that the label rows hardly touch.
    QTest::addRow("request body in its editor") << requestBody() << Dialogs::Buttons::OkCancel << true;
}

void TestQtDialogs::ownersLookUnderADarkTheme()
{
    QFETCH(QString, text);
    QFETCH(Dialogs::Buttons, buttons);
    QFETCH(bool, ownerShown);

    // main() put the desktop under qt6ct's darker scheme: light text on dark grey.
    const QPalette desktop = QApplication::palette();
    // If the theme were missing, the desktop would be light as well and the comparison below could
    // pass without proving anything. The test fails here instead.
    QVERIFY2(desktop.color(QPalette::Window).lightness() < 100 && desktop.color(QPalette::WindowText).lightness() > 200,
             "qt6ct's darker colour scheme is not in effect (is qt6ct installed?)");

    // The program's windows wear a light palette and a font of their own.
    QWidget owner;
    // QPalette derives the other roles from this one light grey, which gives a full palette that
    // is clearly unlike the desktop's.
    owner.setPalette(QPalette(QColor(240, 240, 240)));
    QFont ownFont(u"Liberation Sans"_s);
    ownFont.setPointSizeF(8.25);
    owner.setFont(ownFont);
    // The configured font has 14 points and the owner's 8.25, so a part that falls back to the
    // application font shows up as a difference.
    QVERIFY2(QApplication::font().pointSizeF() > 12, "qt6ct's larger font is not in effect");
    if (ownerShown) {
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
    }

    static const QPalette::ColorRole roles[] = {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                                QPalette::Text, QPalette::Button, QPalette::ButtonText};
    // Differences are collected and reported together at the end, so one run names each widget and
    // role that is off instead of stopping at the first.
    QStringList differing;
    openBox(text, u"Lumora-10 Registration"_s, Dialogs::Icon::Information, buttons, [&](QMessageBox &box) {
        // findChildren searches the whole tree below the box but leaves out the box itself, which
        // is therefore added in front.
        QList<QWidget *> parts = box.findChildren<QWidget *>();
        parts.prepend(&box);
        for (const QWidget *part : std::as_const(parts)) {
            // Hidden parts are never seen by the user, so their look doesn't count.
            if (!part->isVisible())
                continue;
            const QString name = QString::fromLatin1(part->metaObject()->className()) + u' ' + part->objectName();
            for (QPalette::ColorRole role : roles) {
                const QColor shown = part->palette().color(role);
                const QColor wanted = owner.palette().color(role);
                if (shown != wanted)
                    differing << u"%1: %2 is %3, the window's %4"_s.arg(
                        name, QLatin1String(QMetaEnum::fromType<QPalette::ColorRole>().valueToKey(role)),
                        shown.name(), wanted.name());
            }
            if (part->font() != owner.font())
                differing << u"%1: font %2, the window's %3"_s.arg(name, part->font().toString(),
                                                                  owner.font().toString());
        }
        // The text itself was among the parts looked at, whichever widget shows it.
        const QWidget *shownText = box.findChild<QPlainTextEdit *>();
        // Looks for the editor first, as a box with an editor may still hold Qt's own label, which
        // goes by the object name "qt_msgbox_label". Without this check a box whose text is hidden
        // would pass, because hidden parts were skipped above.
        if (!shownText)
            shownText = box.findChild<QLabel *>(u"qt_msgbox_label"_s);
        QVERIFY(shownText && shownText->isVisible());
    }, QMessageBox::Ok, &owner);
    QVERIFY2(differing.isEmpty(), qPrintable(differing.join(u'\n')));
}

void TestQtDialogs::preferredPlatform_data()
{
    // "NAME=value" pairs; unnamed variables are unset.
    QTest::addColumn<QStringList>("environment");
    // Empty means that no platform is asked for and Qt's own choice stands.
    QTest::addColumn<QByteArray>("expected");

    // The common base of most rows: a Wayland session that also offers an X display. Each row adds
    // only what it needs to tip the result.
    const QStringList gnomeWayland = {u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s};
    QTest::addRow("GNOME on Wayland") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=GNOME"_s} << QByteArray("xcb");
    // XDG_CURRENT_DESKTOP is a colon-separated list, so GNOME has to be found as one entry of it,
    // not as the whole value.
    QTest::addRow("Ubuntu's GNOME") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=ubuntu:GNOME"_s}
                                    << QByteArray("xcb");
    QTest::addRow("GNOME Classic") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=GNOME-Classic:GNOME"_s}
                                   << QByteArray("xcb");
    // Here only the session variable names the desktop, and in lower case, so the match must not
    // depend on case.
    QTest::addRow("session desktop only") << gnomeWayland + QStringList{u"XDG_SESSION_DESKTOP=gnome"_s}
                                          << QByteArray("xcb");
    QTest::addRow("the user's platform kept")
        << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=GNOME"_s, u"QT_QPA_PLATFORM=wayland"_s} << QByteArray();
    // Without DISPLAY the xcb platform would have no server to connect to, and asking for it would
    // keep the program from starting.
    QTest::addRow("no X server to run on") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s}
                                           << QByteArray();
    QTest::addRow("GNOME on X11") << QStringList{u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s}
                                  << QByteArray();
    QTest::addRow("KDE on Wayland") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=KDE"_s} << QByteArray();
    // Guards against a loose match: "Gnomish" shares just its first four letters with GNOME.
    QTest::addRow("a desktop named like GNOME") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=Gnomish"_s}
                                                << QByteArray();
    QTest::addRow("no desktop named") << gnomeWayland << QByteArray();
}

void TestQtDialogs::preferredPlatform()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, expected);
    // Stands in for the environment, so the rows need not change the variables of the test process
    // itself.
    const auto read = [&](const char *name) {
        // The '=' is part of the prefix, so a name can't match a longer one that starts the same
        // way. For DISPLAY the prefix has 8 characters, and "DISPLAY=:0" yields ":0".
        const QString prefix = QString::fromLatin1(name) + u'=';
        for (const QString &entry : std::as_const(environment)) {
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size()).toUtf8();
        }
        // The result for an unset variable, the same null array that qgetenv gives.
        return QByteArray();
    };
    QCOMPARE(corvane::preferredPlatform(read), expected);
}

// Written out instead of using QTEST_MAIN, because the configuration file and the variables must
// be in place before QApplication is constructed: that is when the platform theme is loaded.
int main(int argc, char *argv[])
{
    // A dark desktop: qt6ct as the platform theme with its "darker" colour scheme and a larger font,
    // configured in a folder of the test's own. Every box here opens under it.
    QTemporaryDir config;
    if (!config.isValid() || !QDir().mkpath(config.filePath(u"qt6ct"_s)))
        return 1;
    QFile settings(config.filePath(u"qt6ct/qt6ct.conf"_s));
    // flush() is checked too, because QFile buffers its writes and a full disk might show only
    // there. Without a complete file the tests would run under some other look, so the program
    // ends with 1.
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write("[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\n"
                          "custom_palette=true\nstyle=Fusion\n"
                          "[Fonts]\ngeneral=\"DejaVu Sans,14,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n") < 0
        || !settings.flush())
        return 1;
    settings.close();
    // Points qt6ct at the temporary folder, so the settings of whoever runs the tests are neither
    // read nor changed. `config` is declared before the application and so outlives it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");

    QApplication app(argc, argv);
    // Fixes the resolution, so that point sizes give the same pixel widths whatever the screen
    // reports.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestQtDialogs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_qtdialogs.moc"

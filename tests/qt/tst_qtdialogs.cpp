// The real message boxes, offscreen: what the user can read in them and what they answer.
#include "qt/qtplatform.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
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
    bool looked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || looked)
            return;
        looked = true;
        look(*box);
        box->button(press)->click();
    });
    poll.start();
    corvane::QtDialogs dialogs;
    dialogs.setOwner(owner);
    const Dialogs::Answer answer = dialogs.messageBox(text, title, icon, buttons);
    [&] { QVERIFY2(looked, "the box never opened"); }();
    return answer;
}

// A request body as the diagnostic mode shows it: far wider than any screen, without a blank.
QString requestBody()
{
    return u"'Product=Lumora-10&Version=2.00&Name=Ann+Lee&Company=Hill+County+Engineering+Works"
           "&Address=1200+Industrial+Parkway+North&Address2=+&City=Springfield&State=IL&Zip=62701"
           "&Country=USA&Email=ann.lee%40hill-county-engineering.example&Phone=555-0100&Fax=555-0101"
           "&Serial=12345&Vendor=Dealer+Supply&Windows=Windows+2000&HMI=KX-12"
           "&PLC=Allen+Bradley+SLC500+Series+(DF1)&App=Bottling+line+with+six+terminals%0D%0Aand+two+shifts'"_s;
}

} // namespace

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
    void preferredPlatform_data();
    void preferredPlatform();
};

void TestQtDialogs::wideEnoughForTheTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Dialogs::Icon>("icon");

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
    QApplication::clipboard()->clear();

    const Dialogs::Answer got = openBox(body, u"Data to be POSTed"_s, Dialogs::Icon::Information,
        Dialogs::Buttons::OkCancel, [&](QMessageBox &box) {
            QCOMPARE(box.windowTitle(), u"Data to be POSTed"_s);
            QCOMPARE(box.icon(), QMessageBox::Information);
            QCOMPARE(box.standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            QVERIFY2(box.width() <= screen.width(), qPrintable(u"box %1 px wide"_s.arg(box.width())));

            // Every character of the body is there, wrapped within the box, not cut off.
            auto *shown = box.findChild<QPlainTextEdit *>();
            QVERIFY(shown && shown->isVisible());
            QCOMPARE(shown->toPlainText(), body);
            QVERIFY(shown->mapTo(&box, QPoint(shown->width(), 0)).x() <= box.width());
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
            QVERIFY(!box.findChild<QPlainTextEdit *>());
            QCOMPARE(box.text(), text);
        }, QMessageBox::Ok);
}

void TestQtDialogs::overItsOwnerOnceShown()
{
    QWidget owner;
    QWidget *parent = &owner;
    const auto parentOf = [&](QMessageBox &box) { parent = box.parentWidget(); };
    // Before the owner is shown (start-up's diagnostic boxes) the box stands on its own.
    openBox(u"L310_12345"_s, u"Volume Name"_s, Dialogs::Icon::Information, Dialogs::Buttons::Ok, parentOf,
            QMessageBox::Ok, &owner);
    QCOMPARE(parent, nullptr);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    openBox(u"Debug Mode is ON."_s, u"Register Corvane Software"_s, Dialogs::Icon::None, Dialogs::Buttons::Ok,
            parentOf, QMessageBox::Ok, &owner);
    QCOMPARE(parent, &owner);
}

void TestQtDialogs::preferredPlatform_data()
{
    // "NAME=value" pairs; unnamed variables are unset.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("expected");

    const QStringList gnomeWayland = {u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s};
    QTest::addRow("GNOME on Wayland") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=GNOME"_s} << QByteArray("xcb");
    QTest::addRow("Ubuntu's GNOME") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=ubuntu:GNOME"_s}
                                    << QByteArray("xcb");
    QTest::addRow("GNOME Classic") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=GNOME-Classic:GNOME"_s}
                                   << QByteArray("xcb");
    QTest::addRow("session desktop only") << gnomeWayland + QStringList{u"XDG_SESSION_DESKTOP=gnome"_s}
                                          << QByteArray("xcb");
    QTest::addRow("the user's platform kept")
        << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=GNOME"_s, u"QT_QPA_PLATFORM=wayland"_s} << QByteArray();
    QTest::addRow("no X server to run on") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s}
                                           << QByteArray();
    QTest::addRow("GNOME on X11") << QStringList{u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s}
                                  << QByteArray();
    QTest::addRow("KDE on Wayland") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=KDE"_s} << QByteArray();
    QTest::addRow("a desktop named like GNOME") << gnomeWayland + QStringList{u"XDG_CURRENT_DESKTOP=Gnomish"_s}
                                                << QByteArray();
    QTest::addRow("no desktop named") << gnomeWayland << QByteArray();
}

void TestQtDialogs::preferredPlatform()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, expected);
    const auto read = [&](const char *name) {
        const QString prefix = QString::fromLatin1(name) + u'=';
        for (const QString &entry : std::as_const(environment)) {
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size()).toUtf8();
        }
        return QByteArray();
    };
    QCOMPARE(corvane::preferredPlatform(read), expected);
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"

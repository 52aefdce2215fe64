// The program's windows among themselves: the progress window in front of the main window but
// never over the outcome message or the reply window, and the lists' drop-downs on the program's
// light palette under a dark desktop scheme.
#include "uifixture.h"

#include "qt/qtplatform.h"
#include "ui/frmProgress.h"
#include "ui/frmResponse.h"
#include "ui/windowhelpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QStyle>

using namespace corvane;
using namespace corvane::test;

namespace {

// Lets the on-top timer run a few rounds.
void letTimerRun(const frmProgress *progress)
{
    runOut(named<QTimer>(progress, QStringLiteral("tmrOnTop")), 3);
}

} // namespace

class TestWindowStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void progressNeverOverOwnWindows_data();
    void progressNeverOverOwnWindows();
    void listPopupsKeepLightPalette();

private:
    QString m_style;
};

void TestWindowStack::initTestCase()
{
    quietPlatformWarnings();
    m_style = QApplication::style()->name();
}

void TestWindowStack::cleanup()
{
    QApplication::setStyle(m_style);
    QApplication::setPalette(QPalette());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestWindowStack::progressNeverOverOwnWindows_data()
{
    QTest::addColumn<QString>("other");
    QTest::addRow("outcome message") << QStringLiteral("message");
    QTest::addRow("reply window") << QStringLiteral("reply");
}

void TestWindowStack::progressNeverOverOwnWindows()
{
    QFETCH(QString, other);
    QtDialogs dialogs;   // the real boxes, owned by the main window as in the program
    WindowFixture f;
    f.adjustPlatform = [&dialogs](Platform &p) { p.dialogs = &dialogs; };
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    w.netRegister_StateChanged(TransferState::Connecting);
    frmProgress *progress = w.progressWindow();
    QVERIFY(progress);
    QVERIFY(named<QTimer>(progress, QStringLiteral("tmrOnTop"))->isActive());

    // Alone with the main window, the timer keeps it in front.
    int before = RegisterProbe::raiseCount(progress);
    letTimerRun(progress);
    QVERIFY(RegisterProbe::raiseCount(progress) > before);

    int raisedMeanwhile = -1;
    bool boxShown = false;
    if (other == QLatin1String("message")) {
        onNextModal([&](QWidget *box) {
            const int start = RegisterProbe::raiseCount(progress);
            letTimerRun(progress);
            // Whatever the timer or the window's own raise request did, the box came last.
            progress->bringToFront();
            raisedMeanwhile = RegisterProbe::raiseCount(progress) - start;
            boxShown = qobject_cast<QMessageBox *>(box) && box->isVisible();
            box->close();
        });
        dialogs.messageBox(QStringLiteral("Thank you for registering."), QStringLiteral("Software Registration"),
                           Dialogs::Icon::Information, Dialogs::Buttons::Ok);
        QVERIFY(boxShown);
    } else {
        frmResponse response(&w.window, &f.doubles.clipboard);
        response.fitToReply(QStringLiteral("Thanks for registering, Ann."));
        response.show();
        QVERIFY(QTest::qWaitForWindowExposed(&response));
        const int start = RegisterProbe::raiseCount(progress);
        letTimerRun(progress);
        progress->bringToFront();
        raisedMeanwhile = RegisterProbe::raiseCount(progress) - start;
    }
    QCOMPARE(raisedMeanwhile, 0);

    // Once the other window is gone it is kept in front again.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    before = RegisterProbe::raiseCount(progress);
    letTimerRun(progress);
    QVERIFY(RegisterProbe::raiseCount(progress) > before);
}

void TestWindowStack::listPopupsKeepLightPalette()
{
    // As a desktop's dark scheme reaches the program: a dark palette for the application and for
    // its menus, and the Fusion style, which draws a list's rows as menu items.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(darkPalette());
    QApplication::setPalette(darkPalette(), "QMenu");
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    for (QComboBox *list : {w.cboSoftware, w.cboWinVer, w.cboHMIVer, w.cboPLC}) {
        list->showPopup();
        QAbstractItemView *view = list->view();
        QTRY_VERIFY(view->isVisible());
        // What is drawn: a row other than the highlighted current one, away from its text.
        QVERIFY(list->count() >= 2);
        QWidget *popup = view->window();
        const QImage drawn = popup->grab().toImage();
        const QRect row = view->visualRect(view->model()->index(list->currentIndex() == 1 ? 0 : 1, list->modelColumn()));
        QVERIFY(!row.isEmpty());
        const QPoint at = view->viewport()->mapTo(popup, QPoint(view->viewport()->width() - 4, row.center().y()));
        QVERIFY(drawn.rect().contains(at));
        const QColor ground = drawn.pixelColor(at);
        QVERIFY2(ground.lightness() > 200, qPrintable(QStringLiteral("%1: rows drawn on %2")
                                                          .arg(list->objectName(), ground.name())));
        list->hidePopup();
        QTRY_VERIFY(!view->isVisible());
    }
}

QTEST_MAIN(TestWindowStack)
#include "tst_windowstack.moc"

// Register via Internet on the real main window against a scripted server on 127.0.0.1:
// request, progress window, reply window, outcome and the saved file.
#include "uifixture.h"

#include "httpserver.h"
#include "net/internettransfer.h"
#include "layout/twips.h"
#include "ui/frmProgress.h"
#include "ui/frmResponse.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTcpServer>
#include <QUrlQuery>

using namespace corvane;
using namespace corvane::test;

namespace {

// The "\r" divides the two sentences, and the address in the text must be the one entered in the
// form without its surrounding blanks.
const QString kThanks = QStringLiteral("Thank you for registering your Corvane software.\rAn Email confirmation will be "
                                       "sent to ann@example.com.");
const QString kNotProcessed = QStringLiteral(
    "The Registration Server received the Registration request, but was unable to process it.  Please try again "
    "later, or use the 'Print Faxable Form' option.");
const QString kFailed = QStringLiteral(
    "Registration was not successful.  Please try again later, or use the 'Print Faxable Form' option.");

// The form decoder a server uses: "+" is a blank, %XX a Windows-1252 byte.
QString formValue(const QByteArray &body, const QString &key)
{
    // The blank is restored before the percent codes are decoded. In the other order a real plus
    // sign, sent as %2B, would turn into a blank.
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (QString::fromLatin1(pair.left(eq)) == key) {
            QByteArray value = pair.mid(eq + 1);
            value.replace('+', ' ');
            return QString::fromLatin1(QByteArray::fromPercentEncoding(value));
        }
    }
    // A text that no field sends, so a missing key can be told from one with an empty value.
    return QStringLiteral("<missing>");
}

// Listening without a port number makes the system choose a free one. The number is read before
// the probe goes out of scope and closes, so a connection to it is then refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();  // nobody listens there once the probe is gone
}

// The reply window's controls, by their names.
struct ResponseControls
{
    // The pointers are borrowed from the window, so this struct must not be used after the window
    // is gone.
    explicit ResponseControls(const frmResponse &w)
        : lblResponse(named<QLabel>(&w, QStringLiteral("lblResponse")))
        , vscResponse(named<QScrollBar>(&w, QStringLiteral("vscResponse")))
        , hscResponse(named<QScrollBar>(&w, QStringLiteral("hscResponse")))
        , cmdClose(named<QPushButton>(&w, QStringLiteral("cmdClose")))
        , cmdCopy(named<QPushButton>(&w, QStringLiteral("cmdCopy")))
    {
    }
    QLabel *lblResponse;
    QScrollBar *vscResponse;
    QScrollBar *hscResponse;
    QPushButton *cmdClose;
    QPushButton *cmdCopy;
};

// Width in pixels of the pure blue the bar shows at its middle row, from its inner left edge.
int blueRun(ProgressBox *bar)
{
    // Renders the widget into an image, so the test measures what is painted and not a stored
    // value.
    const QImage shown = bar->grab().toImage();
    const QRect inner = bar->contentsRect();
    const int y = inner.center().y();
    int x = inner.left();
    // Stops at the first pixel that is not exactly pure blue. An empty bar gives 0, and a full one
    // gives the inner width, because right() is still part of the rectangle.
    while (x <= inner.right() && shown.pixelColor(x, y) == QColor(0, 0, 255))
        ++x;
    return x - inner.left();
}

} // namespace

class TestInternet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    void cleanup() { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }
    void outcome_data();
    void outcome();
    void transferFailure();
    void saveFailureReadBeforeOutcome();
    void diagnosticPreviewCancel();
    void diagnosticReplyWindowFirst();
    void pressingAgainWhileBusy();
    void saveAfterTheRequest_data();
    void saveAfterTheRequest();
    void progressWindow();
    void replyWindow_data();
    void replyWindow();
    void copyAfterScrolling();
};

// The rows show that the text of the reply decides, not its status: a 500 with the thanks text
// still succeeds. The comparison is strict, so a small "t" or a line break after the "Unable"
// sentence leads to the general failure message.
void TestInternet::outcome_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ends");
    QTest::addRow("thanks") << ScriptedHttpServer::httpReply(200, "Thanks for registering, Ann Lee") << kThanks << true;
    QTest::addRow("error status, thanks body") << ScriptedHttpServer::httpReply(500, "Thanks for registering,")
                                               << kThanks << true;
    QTest::addRow("not processed") << ScriptedHttpServer::httpReply(200, "Unable to send registration info.")
                                   << kNotProcessed << false;
    QTest::addRow("not processed with a line break")
        << ScriptedHttpServer::httpReply(200, "Unable to send registration info.\r\n") << kFailed << false;
    QTest::addRow("lower-case thanks") << ScriptedHttpServer::httpReply(200, "thanks for registering, Ann") << kFailed
                                       << false;
    QTest::addRow("empty reply") << ScriptedHttpServer::httpReply(200, "") << kFailed << false;
}

void TestInternet::outcome()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(bool, ends);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.reply = reply;
    server.replyDelayMs = 300;  // time to look at the window while the request runs
    WindowFixture f;
    f.options.registrationHost = server.hostAndPort();
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid(QStringLiteral("  ann@example.com "));
    QSignalSpy states(w.netRegister, &InternetTransfer::StateChanged);
    bool progressClosedAtBox = false;
    f.doubles.dialogs.onBox = [&](const RecordingDialogs::Event &) { progressClosedAtBox = !w.progressWindow(); };
    // Runs after the window has taken each state: no state is shown before the entries are saved.
    bool progressBeforeSave = false;
    QObject::connect(w.netRegister, &InternetTransfer::StateChanged, &w.window, [&] {
        progressBeforeSave = progressBeforeSave || (w.progressWindow() && !QFile::exists(f.savedPath()));
    });

    w.cmdRegister[0]->click();
    // The handler returns at once: spaces in the controls, no window yet.
    QCOMPARE(w.txtRegInfo[3]->text(), QStringLiteral(" "));
    QCOMPARE(w.txtApp->toPlainText(), QStringLiteral(" "));
    QVERIFY(!w.progressWindow());
    QTRY_VERIFY(w.progressWindow() && w.progressWindow()->isVisible());
    QVERIFY(f.readSaved().startsWith("Ann Lee\r\nAcme\r\n1 Main St\r\n \r\n"));
    QVERIFY(!progressBeforeSave);
    QTRY_COMPARE(f.doubles.dialogs.boxes().size(), 1);

    QList<int> seen;
    for (const QList<QVariant> &s : states)
        seen << s.first().toInt();
    QCOMPARE(seen, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    QCOMPARE(f.doubles.dialogs.trace(), QStringList({"beep", "box:" + message}));
    QCOMPARE(f.doubles.dialogs.boxes().first().title, QStringLiteral("Lumora-10 Registration"));
    QVERIFY(!progressClosedAtBox); // the outcome is shown over the progress window, then it closes
    QTRY_VERIFY(!w.progressWindow());
    QCOMPARE(f.ended->size(), ends ? 1 : 0);
    QCOMPARE(w.window.isVisible(), !ends);

    QCOMPARE(server.requests.size(), 1);
    const ScriptedHttpServer::Request &request = server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/scripts/swreg.asp"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(request.body.startsWith("Product=Lumora-10&Version=2.00&Name=Ann+Lee&Company=Acme&Address=1+Main+St&Address2=+&"));
    QVERIFY(request.body.endsWith("&Windows={Choose+One}&HMI={Choose+One}&PLC={Choose+One}&App="));
    QCOMPARE(formValue(request.body, QStringLiteral("Email")), QStringLiteral("ann@example.com"));
}

void TestInternet::transferFailure()
{
    WindowFixture f;
    f.options.registrationHost = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    RegisterProbe &w = f.open();
    f.fillValid();
    bool progressGoneAtBeep = false;
    bool savedAtBeep = false;
    f.doubles.dialogs.onBeep = [&] {
        progressGoneAtBeep = !w.progressWindow();
        savedAtBeep = QFile::exists(f.savedPath());
    };
    w.cmdRegister[0]->click();
    QTRY_COMPARE(f.doubles.dialogs.boxes().size(), 1);
    QVERIFY(savedAtBeep);
    const RecordingDialogs::Event box = f.doubles.dialogs.boxes().first();
    const QString headline = QStringLiteral("An Error Occurred During Registration.  Please Try Again Later.\r");
    QVERIFY2(box.text.startsWith(headline + QStringLiteral("Error 12029: ")), qPrintable(box.text));
    QVERIFY(box.text.endsWith(QLatin1Char('.')));
    QCOMPARE(box.text.count(QLatin1Char('\r')), 1);
    QCOMPARE(box.icon, Dialogs::Icon::Information);
    QVERIFY(progressGoneAtBeep);
    QCOMPARE(f.doubles.dialogs.trace().first(), QStringLiteral("beep"));
    QVERIFY(w.window.isVisible());
    QCOMPARE(f.ended->size(), 0);
}

void TestInternet::saveFailureReadBeforeOutcome()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.reply = ScriptedHttpServer::httpReply(200, "Thanks for registering, Ann Lee");
    WindowFixture f;
    f.options.registrationHost = server.hostAndPort();
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid(QStringLiteral("ann@example.com"));
    // user.dat cannot be written: a folder stands in its place.
    QVERIFY(QDir().mkpath(w.userDataPath()));
    QSignalSpy states(w.netRegister, &InternetTransfer::StateChanged);

    // The user reads the save failure slowly: the request ends while its box is open.
    qsizetype boxesMeanwhile = -1;
    qsizetype endsMeanwhile = -1;
    // Runs while the box counts as open. The waiting inside it keeps the event loop going, so the
    // transfer can finish behind the box.
    f.doubles.dialogs.onBox = [&](const RecordingDialogs::Event &box) {
        if (!box.text.startsWith(QStringLiteral("An error occurred while saving")))
            return;
        QTRY_VERIFY(!states.isEmpty()
                    && states.last().first().value<TransferState>() == TransferState::ResponseCompleted);
        // Gives a premature outcome 100 ms to appear before the counts are taken. Just the save
        // box itself may be there by then.
        QTest::qWait(100);
        boxesMeanwhile = f.doubles.dialogs.boxes().size();
        endsMeanwhile = f.ended->size();
    };

    w.cmdRegister[0]->click();
    QTRY_COMPARE(f.doubles.dialogs.boxes().size(), 2);
    QCOMPARE(boxesMeanwhile, 1);
    QCOMPARE(endsMeanwhile, 0);
    const QStringList trace = f.doubles.dialogs.trace();
    // Two boxes with one entry before each: the save failure is at position 1 and the thanks at
    // position 3, so the outcome waited its turn.
    QCOMPARE(trace.size(), 4);
    QVERIFY2(trace.at(1).startsWith(QStringLiteral("box:An error occurred while saving the Registration information.\r")),
             qPrintable(trace.at(1)));
    QCOMPARE(trace.at(3), QStringLiteral("box:") + kThanks);
    // Only then does the success end the program.
    QCOMPARE(f.ended->size(), 1);
}

void TestInternet::diagnosticPreviewCancel()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    WindowFixture f;
    f.options.registrationHost = server.hostAndPort();
    // Compared with outcome() this start has one switch more, and the data is shown for approval
    // before it is sent.
    RegisterProbe &w = f.open(QStringLiteral("/#nml_mzicr_tyny# /sw:L /ve:200 "));
    f.fillValid();
    w.txtApp->setPlainText(QStringLiteral("A&B=C"));
    // The answer must be set before the click, because the box is answered while the handler is
    // still running.
    f.doubles.dialogs.answer = Dialogs::Answer::Cancel;
    w.cmdRegister[0]->click();
    const auto boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Data to be POSTed"));
    QCOMPARE(boxes[0].buttons, Dialogs::Buttons::OkCancel);
    QCOMPARE(boxes[0].icon, Dialogs::Icon::Information);
    QVERIFY(boxes[0].text.startsWith(QStringLiteral("'Product=Lumora-10&Version=2.00&Name=Ann+Lee&")));
    // The separators inside the entry are escaped, "A&B=C" as A%26B%3DC, so that a server does not
    // split it into further fields.
    QVERIFY(boxes[0].text.endsWith(QStringLiteral("&App=A%26B%3DC'")));
    // A request sent by mistake would arrive a little later, so the empty list means something
    // only after this wait.
    QTest::qWait(300);
    QVERIFY(server.requests.isEmpty());
    QVERIFY(!QFile::exists(f.savedPath()));
    QVERIFY(!w.progressWindow());
    QCOMPARE(w.txtRegInfo[3]->text(), QStringLiteral(" ")); // the spaces stay in the fields
}

void TestInternet::diagnosticReplyWindowFirst()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.reply = ScriptedHttpServer::httpReply(200, "Thanks for registering, A&B");
    WindowFixture f;
    f.options.registrationHost = server.hostAndPort();
    RegisterProbe &w = f.open();
    f.fillValid();
    w.lblDebugMode_MouseMove(2, 6); // the gesture switches the mode on
    QString caption, shown;
    int boxesBefore = -1;
    // Starts as true so that the check below fails if the reply window never opens.
    bool progressOpen = true;
    onNextModal([&](QWidget *modal) {
        auto *response = qobject_cast<frmResponse *>(modal);
        QVERIFY(response);
        caption = response->windowTitle();
        shown = named<QLabel>(response, QStringLiteral("lblResponse"))->text();
        boxesBefore = int(f.doubles.dialogs.boxes().size());
        progressOpen = w.progressWindow() != nullptr;
        named<QPushButton>(response, QStringLiteral("cmdClose"))->click();
    });
    w.cmdRegister[0]->click();
    QTRY_COMPARE(f.ended->size(), 1);
    // The count covers the whole body: "Thanks for registering, A&B" has 27 characters, with the
    // blanks and the "&" included.
    QCOMPARE(caption, QStringLiteral("Server responded with 27 characters:"));
    QCOMPARE(shown, QStringLiteral("Thanks for registering, A&B"));
    QCOMPARE(boxesBefore, 2);  // the mode's own box and the preview; the outcome comes after
    QVERIFY(!progressOpen);
    QCOMPARE(f.doubles.dialogs.boxes().last().text, kThanks);
}

void TestInternet::pressingAgainWhileBusy()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.replyDelayMs = 500;
    WindowFixture f;
    f.options.registrationHost = server.hostAndPort();
    RegisterProbe &w = f.open();
    f.fillValid();
    w.cmdRegister[0]->click();
    QTRY_VERIFY(w.progressWindow());
    // The window stays usable; a second press while the first runs sends nothing twice.
    w.txtRegInfo[9]->setText(QStringLiteral("555-0199"));
    w.cmdRegister[0]->click();
    QTRY_VERIFY(f.readSaved().contains("555-0199"));
    QTRY_COMPARE(f.ended->size(), 1);
    QCOMPARE(server.requests.size(), 1);
}

void TestInternet::saveAfterTheRequest_data()
{
    QTest::addColumn<QString>("next");
    QTest::addRow("Register Later at once") << "later";
    QTest::addRow("the window closed at once") << "close";
}

void TestInternet::saveAfterTheRequest()
{
    QFETCH(QString, next);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.replyDelayMs = 500;
    WindowFixture f;
    f.options.registrationHost = server.hostAndPort();
    RegisterProbe &w = f.open();
    f.fillValid();
    w.cmdRegister[0]->click();
    // Saved on the next turn of the event loop, so that a connection that is up at once sends the
    // request first; whatever comes before that turn saves the press's entries first.
    QVERIFY(!QFile::exists(f.savedPath()));
    w.txtRegInfo[9]->setText(QStringLiteral("555-0199"));
    if (next == QLatin1String("later")) {
        w.cmdRegister[2]->click();
        QVERIFY(f.readSaved().contains("\r\n555-0199\r\n"));  // Later's entries, saved last
        QVERIFY(f.doubles.dialogs.trace().last().startsWith(QStringLiteral("box:Please use the 'Register' shortcut")));
    } else {
        w.window.close();
        QVERIFY(f.readSaved().startsWith("Ann Lee\r\n"));     // the press's entries
        QVERIFY(!f.readSaved().contains("555-0199"));
    }
    QCOMPARE(f.ended->size(), 1);
}

void TestInternet::progressWindow()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    // Calls the handler directly, so the window can be checked at one state after another without
    // a server.
    w.netRegister_StateChanged(TransferState::Connecting);
    frmProgress *progress = w.progressWindow();
    QVERIFY(progress && progress->isVisible());
    const QLabel *status = named<QLabel>(progress, QStringLiteral("lblStatus"));
    ProgressBox *bar = named<ProgressBox>(progress, QStringLiteral("picProgress"));
    QCOMPARE(status->text(), QStringLiteral("Connecting to Registration Server..."));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    QCOMPARE(named<QTimer>(progress, QStringLiteral("tmrOnTop"))->interval(), 150);
    const int outer = bar->width();
    const int inner = bar->contentsRect().width();
    // The blue is a share of the bar's outer width but is measured from its inner edge. Connecting
    // fills 3 of 12 parts, RequestSent half.
    QCOMPARE(blueRun(bar), px(3.0 / 12 * twipsFromPx(outer)));
    w.netRegister_StateChanged(TransferState::RequestSent);
    QCOMPARE(blueRun(bar), px(0.5 * twipsFromPx(outer)));
    // a lower state draws over, nothing is erased
    w.netRegister_StateChanged(TransferState::Resolved);
    QCOMPARE(blueRun(bar), px(0.5 * twipsFromPx(outer)));
    QCOMPARE(status->text(), QStringLiteral("Found Registration Server."));
    // a state outside 1 to 12 changes no text
    w.netRegister_StateChanged(TransferState(15));
    QCOMPARE(status->text(), QStringLiteral("Found Registration Server."));
    // 15 of 12 parts would be wider than the bar, so the blue fills the inner width and is cut off
    // there.
    QCOMPARE(blueRun(bar), inner);
    // the timer keeps bringing it to the front
    auto *onTop = named<QTimer>(progress, QStringLiteral("tmrOnTop"));
    QVERIFY(onTop->isActive());
    // Opening the window may already have raised it, so the timer's two raises are counted from
    // here.
    const int raises = RegisterProbe::raiseCount(progress);
    runOut(onTop, 2);
    QCOMPARE(RegisterProbe::raiseCount(progress), raises + 2);
    // centred over the main window
    const QPoint offset = progress->frameGeometry().center() - w.window.frameGeometry().center();
    QVERIFY(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1);
    QVERIFY(f.doubles.dialogs.events.isEmpty());
}

void TestInternet::replyWindow_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("vbar");
    QTest::addColumn<bool>("hbar");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("copyAt");
    // Sizes and positions are in twips. A vertical bar makes the window 360 wider and moves Copy
    // right by 360; a horizontal one makes it 345 higher and moves the buttons down by 360.
    QTest::addRow("one short line") << "Thanks" << false << false << QSize(6135, 3390) << QPoint(4680, 2400);
    QStringList forty;
    for (int i = 1; i <= 40; ++i)
        forty << QStringLiteral("line %1").arg(i);
    QTest::addRow("forty lines") << forty.join(u'\n') << true << false << QSize(6495, 3390) << QPoint(5040, 2400);
    QTest::addRow("one wide line") << QString(200, QLatin1Char('W')) << false << true << QSize(6135, 3735)
                                   << QPoint(4680, 2760);
}

void TestInternet::replyWindow()
{
    QFETCH(QString, reply);
    WindowFixture f;
    RegisterProbe &w = f.open();
    frmResponse response(&w.window, &f.doubles.clipboard);
    response.fitToReply(reply);
    const ResponseControls c(response);
    // The window is never shown in this test, so isVisible() would be false for both bars.
    // isVisibleTo() tells whether they would appear with it.
    QTEST(c.vscResponse->isVisibleTo(&response), "vbar");
    QTEST(c.hscResponse->isVisibleTo(&response), "hbar");
    QTEST(response.fittedOuterSize(), "outer");
    QFETCH(QPoint, copyAt);
    QCOMPARE(c.cmdCopy->pos(), QPoint(px(copyAt.x()), px(copyAt.y())));
    QCOMPARE(c.cmdClose->pos(), QPoint(px(120), px(copyAt.y())));
    QCOMPARE(c.lblResponse->frameShape(), QFrame::NoFrame);
    // The range follows from the label's height: what exceeds 2175 twips, times 1.5, rounded to a
    // whole number. Without the bar there is nothing to check.
    if (c.vscResponse->isVisibleTo(&response))
        QCOMPARE(c.vscResponse->maximum(),
                 int(std::nearbyint((twipsFromPx(c.lblResponse->height()) - 2175) * 1.5)));
}

void TestInternet::copyAfterScrolling()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    frmResponse response(&w.window, &f.doubles.clipboard);
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("line %1 with R&D").arg(i);
    const QString reply = lines.join(u'\n');
    response.fitToReply(reply);
    const ResponseControls c(response);
    QCOMPARE(c.lblResponse->pos(), QPoint(px(60), px(60)));
    c.vscResponse->setValue(0);
    // Moving away from 0 makes the bar report a change, and the label then stands at 120 less the
    // value: 120 - 300 is -180 twips, or 12 pixels above the edge.
    c.vscResponse->setValue(300);
    QCOMPARE(c.lblResponse->y(), px(120 - 300));
    c.vscResponse->setValue(0);
    // Back at 0 the label rests at 120 twips, not at the 60 where it stood before the first
    // scroll.
    QCOMPARE(c.lblResponse->y(), px(120));
    c.cmdCopy->click();
    // The clipboard is emptied before the text is set, and the copy holds the whole reply with its
    // "&", whatever part is scrolled into view.
    QCOMPARE(f.doubles.clipboard.calls, QStringList({"clear", "text:" + reply}));
}

QTEST_MAIN(TestInternet)
#include "tst_internet.moc"

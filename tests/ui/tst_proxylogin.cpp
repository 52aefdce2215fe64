// The proxy login dialog as a user meets it during a registration: opened over the main window and
// its progress window when the proxy asks for a login, typed into, answered, and forgotten. What is
// typed reaches the proxy exactly and goes nowhere else: no file, no message box, no log line, and
// nothing a screen reader is told carries the password.
#include "environment.h"
#include "httpserver.h"
#include "uifixture.h"

#include "layout/twips.h"
#include "net/internettransfer.h"
#include "ui/frmProgress.h"
#include "ui/frmProxyLogin.h"
#include "ui/windowhelpers.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProxy = QStringLiteral("127.0.0.1:3128");
const QString kRealm = QStringLiteral("corvane-test");
const QString kRefusedText = QStringLiteral("did not accept the user name and password");
// The one login the scripted proxy takes: a domain user, a password with blanks and the characters
// that mean something in a form body.
const QString kAcceptedLogin = QStringLiteral("CORP\\px-ann:s3cr3t pass:&+=%");

// Every line the program and Qt log while the tests run.
QStringList &logged()
{
    static QStringList lines;
    return lines;
}

// The login dialog once it is open and has the keyboard; null if none comes.
frmProxyLogin *openedDialog()
{
    frmProxyLogin *dialog = nullptr;
    const bool opened = QTest::qWaitFor([&dialog] {
        dialog = qobject_cast<frmProxyLogin *>(QApplication::activeModalWidget());
        const QWidget *focus = QApplication::focusWidget();
        return dialog && dialog->isVisible() && focus && focus->window() == dialog;
    });
    return opened ? dialog : nullptr;
}

// Keys go to whatever has the keyboard focus, as a user's do.
void type(const QString &text)
{
    for (const QChar c : text) {
        QWidget *focus = QApplication::focusWidget();
        if (c.unicode() < 128)
            QTest::keyClick(focus, char(c.unicode()));
        else // no key code in the test's keyboard: the letter comes as the text of an unknown key
            QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Ends the dialog the way `how` names: a key, a click, or the frame's close button.
void finish(frmProxyLogin *dialog, const QString &how)
{
    if (how == QLatin1String("Return"))
        press(Qt::Key_Return);
    else if (how == QLatin1String("keypad Enter"))
        press(Qt::Key_Enter, Qt::KeypadModifier);
    else if (how == QLatin1String("Escape"))
        press(Qt::Key_Escape);
    else if (how == QLatin1String("click OK"))
        QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    else if (how == QLatin1String("click Cancel"))
        QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("cmdCancel")), Qt::LeftButton);
    else if (how == QLatin1String("close"))
        dialog->close();
    else
        QFAIL(qPrintable(QStringLiteral("no way to finish called ") + how));
}

// WCAG 2 contrast ratio.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The files under `folder` that hold `secret` in any of the encodings a program might write it in.
QStringList filesHolding(const QString &folder, const QString &secret)
{
    const QByteArray forms[] = {secret.toUtf8(), secret.toLatin1(),
                                QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2)};
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray &form : forms) {
            if (bytes.contains(form)) {
                holding << file.fileName();
                break;
            }
        }
    }
    return holding;
}

} // namespace

class TestProxyLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void typedAnswer_data();
    void typedAnswer();
    void texts_data();
    void texts();
    void opensInFrontWithFocus();
    void heardByScreenReaders();
    void fitsItsTexts_data();
    void fitsItsTexts();
    void keepsLightPalette();
    void loginReachesProxy_data();
    void loginReachesProxy();
    void windowClosedWhileAsking();

private:
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<EnvironmentGuard>> m_environment;
};

void TestProxyLogin::initTestCase()
{
    quietPlatformWarnings();
    clearProxyEnvironment();
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        logged() << message;
        if (previous)
            previous(type, context, message);
    });
    // Whatever the program or Qt would write for this user lands in the test's own home.
    QVERIFY(m_home.isValid());
    const QByteArray home = QFile::encodeName(m_home.path());
    for (const auto &[name, sub] : {std::pair{"HOME", ""}, {"XDG_DATA_HOME", "/.local/share"},
                                    {"XDG_CONFIG_HOME", "/.config"}, {"XDG_CACHE_HOME", "/.cache"},
                                    {"XDG_STATE_HOME", "/.local/state"}})
        m_environment.push_back(std::make_unique<EnvironmentGuard>(name, home + sub));
}

void TestProxyLogin::cleanupTestCase()
{
    m_environment.clear();
}

void TestProxyLogin::cleanup()
{
    QApplication::setPalette(QPalette());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestProxyLogin::typedAnswer_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("given");
    QTest::addRow("Return") << "ann" << "secret" << "Return" << true;
    QTest::addRow("keypad Enter") << "ann" << "s3cr3t" << "keypad Enter" << true;
    QTest::addRow("OK clicked") << "ann" << "secret" << "click OK" << true;
    QTest::addRow("blanks, symbols and accents kept as typed")
        << "CORP\\ann" << QStringLiteral(" p\u00e4$$ w0rd:&+=%\u00df ") << "Return" << true;
    QTest::addRow("Escape") << "ann" << "secret" << "Escape" << false;
    QTest::addRow("Cancel clicked") << "ann" << "secret" << "click Cancel" << false;
    QTest::addRow("closed by its frame") << "ann" << "secret" << "close" << false;
}

void TestProxyLogin::typedAnswer()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, how);
    QFETCH(bool, given);
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    w.netRegister_StateChanged(TransferState::Connecting);

    Q_EMIT w.netRegister->ProxyLoginRequired(kProxy, kRealm, false);
    QPointer<frmProxyLogin> dialog = openedDialog();
    QVERIFY(dialog);
    auto *userField = named<QLineEdit>(dialog, QStringLiteral("txtUser"));
    auto *passwordField = named<QLineEdit>(dialog, QStringLiteral("txtPassword"));
    QCOMPARE(userField->text(), QString());
    QSignalSpy gave(dialog.data(), &frmProxyLogin::loginGiven);
    QSignalSpy cancelled(dialog.data(), &frmProxyLogin::loginCancelled);
    // What the password field still holds when the answer goes out.
    QString leftInField = QStringLiteral("(no answer)");
    bool undoLeft = true;
    const auto answered = [&] {
        leftInField = passwordField->text();
        undoLeft = passwordField->isUndoAvailable();
    };
    connect(dialog, &frmProxyLogin::loginGiven, this, answered);
    connect(dialog, &frmProxyLogin::loginCancelled, this, answered);

    QCOMPARE(QApplication::focusWidget(), userField);
    type(user);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), passwordField);
    type(password);
    QCOMPARE(passwordField->text(), password);
    finish(dialog, how);
    QTRY_VERIFY(!dialog);

    if (given) {
        QCOMPARE(gave.size(), 1);
        QCOMPARE(gave.first(), QVariantList({user, password}));
        QCOMPARE(cancelled.size(), 0);
    } else {
        QCOMPARE(gave.size(), 0);
        QCOMPARE(cancelled.size(), 1);
    }
    QCOMPARE(leftInField, QString());
    QVERIFY(!undoLeft);

    // Asked again, this run remembers the user name given, never the password.
    Q_EMIT w.netRegister->ProxyLoginRequired(kProxy, kRealm, true);
    dialog = openedDialog();
    QVERIFY(dialog);
    QCOMPARE(named<QLineEdit>(dialog, QStringLiteral("txtUser"))->text(), given ? user : QString());
    QCOMPARE(named<QLineEdit>(dialog, QStringLiteral("txtPassword"))->text(), QString());
    QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(dialog, QStringLiteral("txtUser")));
    press(Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    // Nothing of it in a message box.
    for (const RecordingDialogs::Event &event : f.doubles.dialogs.events)
        QVERIFY2(!event.text.contains(password) && !event.title.contains(password), qPrintable(event.text));
}

void TestProxyLogin::texts_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("realm");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("realmLine");     // empty: no realm line shown

    QTest::addRow("asked, with a realm") << kProxy << kRealm << false
                                         << "The proxy server 127.0.0.1:3128 asks for a login." << "Realm: corvane-test";
    QTest::addRow("asked, no realm (NTLM, Negotiate)") << "proxy.corvane.test:8080" << "" << false
                                                       << "The proxy server proxy.corvane.test:8080 asks for a login."
                                                       << "";
    QTest::addRow("refused") << kProxy << kRealm << true
                             << "The proxy server 127.0.0.1:3128 did not accept the user name and password. "
                                "Please try again."
                             << "Realm: corvane-test";
    // The realm is the proxy's to choose: no markup, no line breaks, no direction overrides.
    QTest::addRow("realm with markup and line breaks")
        << kProxy << "<b>Corp</b>\r\nsign-in\u202e here" << false << "The proxy server 127.0.0.1:3128 asks for a login."
        << "Realm: <b>Corp</b> sign-in here";
}

void TestProxyLogin::texts()
{
    QFETCH(QString, proxy);
    QFETCH(QString, realm);
    QFETCH(bool, refused);
    QFETCH(QString, message);
    QFETCH(QString, realmLine);
    WindowFixture f;
    RegisterProbe &w = f.open();
    frmProxyLogin dialog(&w.window, proxy, realm, refused);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QVERIFY(dialog.windowTitle().startsWith(QLatin1String("Proxy login")));
    const auto *shown = named<QLabel>(&dialog, QStringLiteral("lblMessage"));
    const auto *realmLabel = named<QLabel>(&dialog, QStringLiteral("lblRealm"));
    QCOMPARE(shown->text(), message);
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QCOMPARE(realmLabel->isVisible(), !realmLine.isEmpty());
    if (!realmLine.isEmpty()) {
        QCOMPARE(realmLabel->text(), realmLine);
        QCOMPARE(realmLabel->textFormat(), Qt::PlainText);
    }
    // A screen reader hears the same when the dialog opens.
    QVERIFY(dialog.accessibleDescription().startsWith(message));
    QCOMPARE(dialog.accessibleDescription().contains(realmLine), true);
}

void TestProxyLogin::opensInFrontWithFocus()
{
    WindowFixture f;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    w.netRegister_StateChanged(TransferState::Connecting);
    frmProgress *progress = w.progressWindow();
    QVERIFY(progress && progress->isVisible());
    auto *onTop = named<QTimer>(progress, QStringLiteral("tmrOnTop"));

    Q_EMIT w.netRegister->ProxyLoginRequired(kProxy, kRealm, false);
    QPointer<frmProxyLogin> dialog = openedDialog();
    QVERIFY(dialog);
    QCOMPARE(QApplication::activeWindow(), dialog.data());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->parentWidget(), &w.window);
    QCOMPARE(dialog->windowHandle()->transientParent(), w.window.windowHandle());
    QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(dialog, QStringLiteral("txtUser")));
    // Centred over the main window.
    const QPoint offset = dialog->frameGeometry().center() - w.window.frameGeometry().center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));

    // The progress window's timer leaves it in front while it is open ...
    int raises = RegisterProbe::raiseCount(progress);
    runOut(onTop, 3);
    progress->bringToFront();
    QCOMPARE(RegisterProbe::raiseCount(progress), raises);
    QCOMPARE(QApplication::activeWindow(), dialog.data());

    // ... and OK does nothing without a user name.
    auto *ok = named<QPushButton>(dialog, QStringLiteral("cmdOK"));
    QVERIFY(ok->isDefault());
    QVERIFY(!ok->isEnabled());
    press(Qt::Key_Return);
    QVERIFY(dialog && dialog->isVisible());
    type(QStringLiteral("a"));
    QVERIFY(ok->isEnabled());

    press(Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    raises = RegisterProbe::raiseCount(progress);
    runOut(onTop);
    QCOMPARE(RegisterProbe::raiseCount(progress), raises + 1);
}

void TestProxyLogin::heardByScreenReaders()
{
    WindowFixture f;
    RegisterProbe &w = f.open();
    frmProxyLogin dialog(&w.window, kProxy, kRealm, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *userField = named<QLineEdit>(&dialog, QStringLiteral("txtUser"));
    auto *passwordField = named<QLineEdit>(&dialog, QStringLiteral("txtPassword"));
    QCOMPARE(passwordField->echoMode(), QLineEdit::Password);

    const std::pair<QLineEdit *, QString> fields[] = {{userField, QStringLiteral("User name:")},
                                                      {passwordField, QStringLiteral("Password:")}};
    for (const auto &[field, caption] : fields) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        const auto relations = iface->relations(QAccessible::Label);
        QCOMPARE(relations.size(), 1);
        QCOMPARE(relations.first().first->text(QAccessible::Name), caption);
        QCOMPARE(static_cast<QLabel *>(relations.first().first->object())->buddy(), field);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(&dialog)->text(QAccessible::Name), dialog.windowTitle());

    passwordField->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), passwordField);
    const QString password = QStringLiteral("s3cret");
    type(password);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(passwordField);
    QVERIFY(iface->state().passwordEdit);
    QVERIFY(iface->state().focused);
    QCOMPARE(iface->text(QAccessible::Value), QString(password.size(), QLatin1Char('*')));
    // Qt's line edit would tell the bus each typed character through its text interface's
    // events: the password field has none.
    QVERIFY(!iface->textInterface());
    QVERIFY(!iface->editableTextInterface());
    // The user name is an ordinary field.
    QVERIFY(QAccessible::queryAccessibleInterface(userField)->textInterface());
    QVERIFY(!QAccessible::queryAccessibleInterface(userField)->state().passwordEdit);
}

void TestProxyLogin::fitsItsTexts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("whole");        // the host name is shown whole, not cut in the middle
    const QString longHost = QStringLiteral("proxy-for-the-assembly-hall-and-the-warehouses.emea.corvane-industries.example:3128");
    for (const char *family : {"Liberation Sans", "DejaVu Sans"}) {
        QTest::addRow("%s, asked", family) << family << kProxy << false << true;
        QTest::addRow("%s, refused", family) << family << kProxy << true << true;
        QTest::addRow("%s, a host name wider than the text", family) << family << longHost << true << false;
    }
}

void TestProxyLogin::fitsItsTexts()
{
    QFETCH(QString, family);
    QFETCH(QString, proxy);
    QFETCH(bool, refused);
    QFETCH(bool, whole);
    WindowFixture f;
    RegisterProbe &w = f.open();
    frmProxyLogin dialog(&w.window, proxy, kRealm, refused);
    QFont font = dialog.font();
    font.setFamilies({family});
    dialog.setFont(font);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QFontInfo(dialog.font()).family(), family);

    QStringList clipped;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        const QFontMetrics metrics(label->font());
        const bool fits = label->wordWrap()
            ? label->heightForWidth(label->width()) <= label->height()
            : label->sizeHint().width() <= label->width() && label->sizeHint().height() <= label->height();
        // A word wider than the label would run out of it, wrapped or not.
        const QStringList words = QString(label->text()).remove(QLatin1Char('&')).split(QLatin1Char(' '));
        const bool wordsFit = std::all_of(words.cbegin(), words.cend(),
                                          [&](const QString &word) { return metrics.horizontalAdvance(word) <= label->width(); });
        if (!fits || !wordsFit)
            clipped << label->objectName();
    }
    for (const QWidget *control : dialog.findChildren<QWidget *>()) {
        if ((qobject_cast<const QPushButton *>(control) || qobject_cast<const QLineEdit *>(control))
            && (control->width() < control->minimumSizeHint().width()
                || control->height() < control->sizeHint().height()))
            clipped << control->objectName();
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    // The proxy's own words can make it taller, never wider.
    QCOMPARE(named<QLabel>(&dialog, QStringLiteral("lblMessage"))->width(), px(5400));
    QVERIFY(dialog.frameGeometry().width() <= availableArea(&dialog).width());
    const QString message = named<QLabel>(&dialog, QStringLiteral("lblMessage"))->text();
    QCOMPARE(message.contains(proxy), whole);
    // Cut, it keeps both ends: the start of the name and the port.
    QVERIFY2(message.contains(proxy.left(10)) && message.contains(proxy.right(5)), qPrintable(message));
}

void TestProxyLogin::keepsLightPalette()
{
    // As a desktop's dark scheme reaches the program.
    QApplication::setPalette(darkPalette());
    WindowFixture f;
    RegisterProbe &w = f.open();
    // A user name given, so that every control is enabled (a disabled one needs no contrast).
    frmProxyLogin dialog(&w.window, kProxy, kRealm, true, QStringLiteral("ann"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.palette().color(QPalette::Window), lightPalette().color(QPalette::Window));
    QStringList poor;
    for (const QWidget *control : dialog.findChildren<QWidget *>()) {
        const QPalette p = control->palette();
        double ratio = 21;
        if (qobject_cast<const QLineEdit *>(control))
            ratio = contrast(p.color(QPalette::Text), p.color(QPalette::Base));
        else if (qobject_cast<const QPushButton *>(control))
            ratio = contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button));
        else if (qobject_cast<const QLabel *>(control))
            ratio = contrast(p.color(QPalette::WindowText), dialog.palette().color(QPalette::Window));
        if (ratio < 4.5)
            poor << control->objectName();
    }
    QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QStringLiteral(", "))));
    QVERIFY(dialog.palette().color(QPalette::Base).lightness() > 200);
}

void TestProxyLogin::loginReachesProxy_data()
{
    // One entry per time the dialog is shown: "user:password" typed and OK, or empty for Escape.
    // No part of a login is anywhere in the form, so finding one in a file means it was written.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("code");              // the failure number of the outcome, 0: registered
    QTest::addRow("accepted at once") << QStringList{kAcceptedLogin} << 0;
    QTest::addRow("refused, then accepted") << QStringList{QStringLiteral("px-bob:nope-wrong"), kAcceptedLogin} << 0;
    QTest::addRow("cancelled") << QStringList{QString()} << 12015;
    // Cancel ends the press as "none was given", whatever came before.
    QTest::addRow("refused, then cancelled") << QStringList{QStringLiteral("px-bob:nope-wrong"), QString()} << 12015;
    QTest::addRow("refused three times")
        << QStringList{QStringLiteral("px-bob:wrong-one"), QStringLiteral("px-bob:wrong-two"),
                       QStringLiteral("px-bob:wrong-three")}
        << 12014;
}

void TestProxyLogin::loginReachesProxy()
{
    QFETCH(QStringList, answers);
    QFETCH(int, code);
    // A proxy that takes one login only; the registration server behind it is the proxy itself.
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.proxyAuthorization = "Basic " + kAcceptedLogin.toUtf8().toBase64();
    const EnvironmentGuard env("http_proxy", "http://" + proxy.hostAndPort().toLatin1());
    WindowFixture f;
    f.options.registrationHost = QStringLiteral("corvane-proxy-test.invalid");
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    f.fillValid();
    logged().clear();

    w.cmdRegister[0]->click();
    QString lastUser;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QPointer<frmProxyLogin> dialog = openedDialog();
        QVERIFY2(dialog, qPrintable(QStringLiteral("no dialog for answer %1; shown: %2")
                                        .arg(i)
                                        .arg(f.doubles.dialogs.trace().join(QLatin1Char('|')))));
        QVERIFY(w.netRegister->awaitsProxyLogin());
        const QString message = named<QLabel>(dialog, QStringLiteral("lblMessage"))->text();
        QVERIFY2(message.contains(proxy.hostAndPort()), qPrintable(message));
        QCOMPARE(message.contains(kRefusedText), i > 0);
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("lblRealm"))->text(), QStringLiteral("Realm: corvane-test"));
        QCOMPARE(named<QLineEdit>(dialog, QStringLiteral("txtUser"))->text(), lastUser);
        if (answers[i].isEmpty()) {
            press(Qt::Key_Escape);
        } else {
            const qsizetype colon = answers[i].indexOf(QLatin1Char(':'));
            lastUser = answers[i].left(colon);
            // The name given last is selected: typing replaces it.
            type(lastUser);
            press(Qt::Key_Tab);
            type(answers[i].mid(colon + 1));
            press(Qt::Key_Return);
        }
        QTRY_VERIFY(!dialog);
    }
    QTRY_VERIFY(!f.doubles.dialogs.boxes().isEmpty());
    QVERIFY(!w.netRegister->awaitsProxyLogin());
    QVERIFY(!qobject_cast<frmProxyLogin *>(QApplication::activeModalWidget()));

    // The proxy was asked first without a login, then with each one typed, exactly as typed.
    QList<QByteArray> offered;
    for (const ScriptedHttpServer::Request &request : proxy.requests)
        offered << request.header("Proxy-Authorization");
    QList<QByteArray> expected{QByteArray()};
    for (const QString &answer : answers) {
        if (!answer.isEmpty())
            expected << "Basic " + answer.toUtf8().toBase64();
    }
    QCOMPARE(offered, expected);
    const QString outcome = f.doubles.dialogs.boxes().last().text;
    if (code == 0) {
        QVERIFY2(outcome.startsWith(QLatin1String("Thank you for registering")), qPrintable(outcome));
        QCOMPARE(proxy.requests.last().body.isEmpty(), false);
        QCOMPARE(f.ended->size(), 1);
    } else {
        QVERIFY2(outcome.contains(QString::number(code)), qPrintable(outcome));
        QVERIFY2(outcome.contains(proxy.hostAndPort()), qPrintable(outcome));
    }

    // Then the user registers later: a save with the login in memory. No file, message box or log
    // line holds a password or a proxy user name typed.
    if (code != 0) {
        w.cmdRegister[2]->click();
        QTRY_COMPARE(f.ended->size(), 1);
    }
    QVERIFY(QFile::exists(f.savedPath()));
    for (const QString &answer : answers) {
        if (answer.isEmpty())
            continue;
        const qsizetype colon = answer.indexOf(QLatin1Char(':'));
        for (const QString &secret : {answer.mid(colon + 1), answer.left(colon), answer}) {
            for (const QString &folder : {f.folder.path(), m_home.path()})
                QVERIFY2(filesHolding(folder, secret).isEmpty(), qPrintable(filesHolding(folder, secret).join(u' ')));
            for (const RecordingDialogs::Event &event : f.doubles.dialogs.boxes())
                QVERIFY2(!event.text.contains(secret), qPrintable(event.text));
            for (const QString &line : logged())
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
}

void TestProxyLogin::windowClosedWhileAsking()
{
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.proxyAuthorization = "Basic " + QByteArray("ann:secret").toBase64();
    const EnvironmentGuard env("http_proxy", "http://" + proxy.hostAndPort().toLatin1());
    WindowFixture f;
    f.options.registrationHost = QStringLiteral("corvane-proxy-test.invalid");
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:310 "));
    f.fillValid();
    w.cmdRegister[0]->click();
    QPointer<frmProxyLogin> dialog = openedDialog();
    QVERIFY(dialog);
    QVERIFY(w.netRegister->awaitsProxyLogin());
    type(QStringLiteral("ann"));
    press(Qt::Key_Tab);
    type(QStringLiteral("secret"));
    const qsizetype boxes = f.doubles.dialogs.boxes().size();

    // As when the session ends: the window goes, and with it the question.
    w.window.close();
    QTRY_VERIFY(!dialog);
    QVERIFY(!w.netRegister->awaitsProxyLogin());
    QCOMPARE(f.ended->size(), 1);
    QTRY_VERIFY(!w.netRegister->isBusy());
    // Nothing more is sent or shown: no login, no failure box over a window that is gone.
    QCOMPARE(proxy.requests.size(), 1);
    QCOMPARE(f.doubles.dialogs.boxes().size(), boxes);
    QVERIFY(!w.progressWindow());
}

QTEST_MAIN(TestProxyLogin)
#include "tst_proxylogin.moc"

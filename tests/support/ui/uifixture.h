#pragma once

#include "doubles.h"
#include "registerprobe.h"
#include "testcertificates.h"
#include "ui/frmRegister.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace corvane::test {

// A dark desktop palette, as a dark theme hands it to every program.
inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(25, 25, 25));
    p.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(55, 55, 55));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

// A main window on recording doubles, with its program folder in a fresh temporary folder.
struct WindowFixture
{
    TestPlatform doubles;
    QTemporaryDir folder;
    frmRegister::Options options;
    std::unique_ptr<frmRegister> window;
    std::unique_ptr<RegisterProbe> probe;
    std::unique_ptr<QSignalSpy> ended;
    std::function<void(Platform &)> adjustPlatform;   // e.g. a real printer instead of the recording one

    WindowFixture() { options.programFolder = folder.path(); options.registrationHost = QStringLiteral("127.0.0.1:9"); }

    QString savedPath() const { return folder.filePath(QStringLiteral("user.dat")); }

    void writeSaved(const QByteArray &bytes) const
    {
        QFile f(savedPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readSaved() const
    {
        QFile f(savedPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    RegisterProbe &open(const QString &arguments = QString(), bool show = true)
    {
        options.arguments = arguments;
        Platform platform = doubles.platform();
        if (adjustPlatform)
            adjustPlatform(platform);
        probe.reset();
        window = std::make_unique<frmRegister>(platform, options);
        probe = std::make_unique<RegisterProbe>(*window);
        ended = std::make_unique<QSignalSpy>(window.get(), &frmRegister::programEnded);
        if (show) {
            window->show();
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window.get()))
                qWarning("main window did not become active");
        }
        return *probe;
    }

    // Text field `index` of the open window, holding `text` if one is given, with the keyboard
    // focus once the window has handed it over (the caller checks hasFocus()).
    QLineEdit *focusField(int index, const QString &text = QString())
    {
        QLineEdit *box = probe->txtRegInfo[size_t(index)];
        if (!text.isNull())
            box->setText(text);
        box->setFocus();
        if (!QTest::qWaitFor([box] { return box->hasFocus(); }))
            qWarning("field %d did not get the focus", index);
        return box;
    }

    // Fills every required field with valid entries and picks a product.
    void fillValid(const QString &email = QStringLiteral("ann@example.com"))
    {
        RegisterProbe &w = *probe;
        const char *const values[] = {"Ann Lee", "Acme", "1 Main St", "", "Springfield", "IL", "62701", "USA",
                                      nullptr, "555-0100", "", "2.00", "12345", "Dealer"};
        for (int i = 0; i < kFieldCount; ++i)
            w.txtRegInfo[size_t(i)]->setText(values[i] ? QString::fromLatin1(values[i]) : email);
        if (w.cboSoftware->currentIndex() <= 0)
            w.cboSoftware->setCurrentIndex(1); // a pick, as the user's
    }
};

// The offscreen platform cannot raise windows or pass size hints; it says so on every call.
// Call from initTestCase, after the test library has installed its own handler.
inline void quietPlatformWarnings()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (message.startsWith(QLatin1String("This plugin does not support")))
            return;
        if (previous)
            previous(type, context, message);
    });
}

// The timer runs out `times` times now, as if that much time had passed: the test waits for no clock.
inline void runOut(QTimer *timer, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// Runs `action` on the next modal window to appear (within a few seconds), e.g. to read and close it.
inline void onNextModal(std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, action]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (++*tries > 200) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

} // namespace corvane::test

// QTEST_MAIN for a window test that shows a test authority in /etc/ssl/certs: the private mount
// namespace is entered first, while the process has a single thread (unshare refuses one with
// more), and the test object is given the reason if it could not be.
#define CORVANE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        QString isolationError; \
        corvane::test::enterPrivateMountNamespace(&isolationError); \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject test(isolationError); \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }

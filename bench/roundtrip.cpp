// corvane-bench-roundtrip --server HOST:PORT [--runs N] [--warmup N]
//
// Times a full Internet registration on the real main window (frmRegister, shown on the current
// display, with the real progress window) from the press, cmdRegister_Click(0), to the outcome
// message box; next to it, the transfer alone and a curl POST of the same body to the same server.
// Message boxes go to a recording double, so nothing waits for a person. While a registration
// runs, a 5 ms timer measures how late the UI thread serves it (the longest stall).
//
// Prints "info key=value..." and one "run key=value..." line per measured run, for corvane-bench.

#include "core/fields.h"
#include "net/internettransfer.h"
#include "net/requestbody.h"
#include "platform/platform.h"
#include "qt/qtplatform.h"
#include "ui/frmProgress.h"
#include "ui/frmRegister.h"

#include "registerprobe.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <optional>

using namespace corvane;

namespace {

// Takes the request body from a window opened in diagnostic mode, then in each pass sends it with
// curl, sends it over a bare transfer, and registers through a freshly opened window. The
// application object and the dialog double are the instruments: notify() adds up event time, while
// messageBox() stamps the outcome and ends the wait. registration() resets both, switches the
// measuring on just before the press and off after the box, and combines their figures. They share
// this one clock, which main() has to start before anything calls nowMs().
QElapsedTimer g_clock;

// Fractional milliseconds since g_clock was started: 2,500,000 ns gives 2.5. Only differences
// between two readings mean anything.
double nowMs()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

// Counts the UI thread's time spent on the progress window's own events (paint, update, its
// on-top timer, expose) when they arrive from the event loop; time inside the state handler is
// counted by the handler's wrapper instead. Apart: the window's save on the turn after the press,
// with the states it held back meanwhile.
class BenchApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    // True only between the press and the end of the wait, so painting while a window opens and is
    // filled stays out of the sums.
    bool measuring = false;
    // Set and cleared by the slots that registration() puts around the state handler; events
    // delivered meanwhile are already part of the handler's own time.
    bool inHandler = false;
    // Running sums in milliseconds; registration() sets both to zero before each press.
    double progressEventMs = 0;
    double saveEventMs = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only an outermost delivery is timed. An event sent from within another one is already
        // inside the outer one's time, and counting it again would inflate the sum. The depth
        // still has to go up here, so that deeper calls see they are nested.
        if (!measuring || inHandler || m_depth > 0) {
            ++m_depth;
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        // Both questions are settled before delivery, because handling the event may delete the
        // receiver. A QTimer receives its own timer event, so its object name identifies the save;
        // a save is never counted as progress drawing too.
        const bool save = event->type() == QEvent::Timer && receiver->objectName() == QLatin1String("tmrSave");
        const bool progress = !save && belongsToProgress(receiver);
        const double start = progress || save ? nowMs() : 0;
        ++m_depth;
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        if (progress)
            progressEventMs += nowMs() - start;
        if (save)
            saveEventMs += nowMs() - start;
        return r;
    }

private:
    // Tells whether the receiver is the progress window or something inside it. Expose and similar
    // events go to the QWindow, which is not a child of its widget, so the matching top-level
    // widget is looked up first; a QWindow that belongs to none gives false. From there the
    // parents are climbed until a frmProgress turns up.
    static bool belongsToProgress(QObject *receiver)
    {
        QObject *o = receiver;
        if (receiver->isWindowType()) {
            o = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->windowHandle() == receiver) {
                    o = w;
                    break;
                }
            }
        }
        for (; o; o = o->parent()) {
            if (qobject_cast<frmProgress *>(o))
                return true;
        }
        return false;
    }

    // Number of notify() calls in progress; 0 means that the next event comes straight from an
    // event loop or a direct call in main's flow.
    int m_depth = 0;
};

// Answers at once instead of opening a box. The diagnostic box only fills body; any other box
// counts as the outcome, and leaves its text and time before onBox is called, so the callback can
// rely on both.
class BenchDialogs final : public Dialogs
{
public:
    void setOwner(QObject *) override {}
    void beep() override {}
    Answer messageBox(const QString &text, const QString &title, Icon, Buttons) override
    {
        // Dropping the first and last character removes the quotes: a 5-character text "a=1"
        // leaves a=1. Returning here keeps lastText and boxAtMs untouched.
        if (title == QLatin1String("Data to be POSTed")) {
            // The diagnostic box shows the body between quotes: the exact bytes the program sends.
            body = text.mid(1, text.size() - 2).toLatin1();
            return Answer::Cancel;
        }
        lastText = text;
        boxAtMs = nowMs();
        if (onBox)
            onBox();
        return Answer::Ok;
    }

    QByteArray body;
    QString lastText;
    double boxAtMs = 0;
    // Set only while registration() waits. It refers to that function's locals, so it must be
    // cleared before they go.
    std::function<void()> onBox;
};

class NoVolumeLabels final : public VolumeLabels
{
public:
    std::optional<QString> label(QChar) override { return std::nullopt; }
};

class NoClipboard final : public Clipboard
{
public:
    void clear() override {}
    void setText(const QString &) override {}
};

// Enters the same values in the diagnostic window and in the timed ones, so that the body captured
// once can stand for what the timed windows send.
void fill(frmRegister &window)
{
    const corvane::test::RegisterProbe w(window);
    // The order is that of the txtRegInfo indexes; the empty strings leave their fields blank.
    static const char *const values[kFieldCount] = {
        "Ada Lovelace", "Analytical Engines Ltd", "12 Babbage Street", "", "London", "Greater London", "W1 2AB",
        "United Kingdom", "ada@example.com", "+44 20 7946 0000", "", "3.10", "12345", "Corvane Direct"};
    for (int i = 0; i < kFieldCount; ++i)
        w.txtRegInfo[size_t(i)]->setText(QString::fromLatin1(values[i]));
    // The & and % have a meaning of their own in URL-encoded data, so this text also exercises the
    // escaping.
    w.txtApp->setPlainText(QStringLiteral("Packaging line with two terminals & one controller; 100% uptime."));
}

// Keeps the event loop turning until the window is on the display, or gives up and returns false.
// The native window handle can still be null at first, hence the double test.
bool waitExposed(QWidget &w, int timeoutMs)
{
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        if (w.windowHandle() && w.windowHandle()->isExposed())
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

// Handles events for the whole period, even when none are pending: processEvents() returns early
// once the queue is empty, so the loop calls it again until the time is up.
void settle(int ms)
{
    const double until = nowMs() + ms;
    while (nowMs() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Times are in milliseconds. They are not slices that add up to roundTripMs: clickMs lies within
// it, and a state handled during the click counts in drawingMs as well.
struct Trip
{
    double roundTripMs = 0;
    double clickMs = 0;
    double saveMs = 0;
    double drawingMs = 0;
    double stallMs = 0;
    bool success = false;
    QString outcome;
    QString timeline;   // state:ms after the press, for reading where the time goes
};

// Returns with the window filled and its first painting and text updates worked off, so they do
// not spill into the timing. An exposure that fails to come within 5 s does not stop it.
std::unique_ptr<frmRegister> openWindow(const Platform &platform, const frmRegister::Options &options)
{
    auto w = std::make_unique<frmRegister>(platform, options);
    w->show();
    waitExposed(*w, 5000);
    fill(*w);
    settle(100);
    return w;
}

// Returns nothing if no box arrives in time; a box with any other text still gives a Trip, with
// success false.
std::optional<Trip> registration(BenchApplication &app, BenchDialogs &dialogs, const Platform &platform,
                                 const frmRegister::Options &options)
{
    Trip trip;
    // Declared before the window: its connections below refer to them until it is gone.
    double handlerStart = 0;
    // Total time in the window's state handler; for the completed state, only the part up to the
    // box.
    double handlerMs = 0;
    bool inState12 = false;
    double pressAt = 0;
    QStringList timeline;
    std::unique_ptr<frmRegister> w = openWindow(platform, options);
    corvane::test::RegisterProbe probe(*w);

    // Time the window's state handler by wrapping it between two of ours, in the same order.
    QObject::disconnect(probe.netRegister, &InternetTransfer::StateChanged, w.get(), nullptr);
    // Qt calls slots in the order they were connected, so this one runs before the handler and the
    // third one after it. Connecting them in another order would spoil the measurement.
    QObject::connect(probe.netRegister, &InternetTransfer::StateChanged, w.get(), [&](TransferState state) {
        handlerStart = nowMs();
        timeline << QStringLiteral("%1:%2").arg(int(state)).arg(handlerStart - pressAt, 0, 'f', 2);
        app.inHandler = true;
        inState12 = state == TransferState::ResponseCompleted;
    });
    QObject::connect(probe.netRegister, &InternetTransfer::StateChanged, w.get(),
                     [&](TransferState state) { probe.netRegister_StateChanged(state); });
    // The completed state is left out because onBox has already added its share. With the handler
    // entered at 100, the box at 103 and the return at 110, 3 ms count and not 10.
    QObject::connect(probe.netRegister, &InternetTransfer::StateChanged, w.get(), [&](TransferState) {
        if (!inState12)
            handlerMs += nowMs() - handlerStart;
        app.inHandler = false;
    });

    // Stalls: how late a 5 ms timer fires while the registration runs.
    QTimer ticker;
    // The default coarse timer may be some 5% off its interval; the precise type keeps that error
    // out of the stall figure.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    double lastTick = 0;
    double worst = 0;
    bool timing = false;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double t = nowMs();
        // Ticks at 100 and 118 mean the thread was busy for 13 ms beyond the 5 ms interval.
        if (timing && lastTick > 0)
            worst = std::max(worst, t - lastTick - 5.0);
        lastTick = t;
    });
    ticker.start();
    // Lets the ticker fire a few times first, so that lastTick is set when timing begins and a
    // stall in the press itself is caught.
    settle(30);

    QEventLoop loop;
    dialogs.boxAtMs = 0;
    dialogs.onBox = [&] {
        if (inState12)
            handlerMs += nowMs() - handlerStart;
        loop.quit();
    };
    app.progressEventMs = 0;
    app.saveEventMs = 0;
    app.measuring = true;
    timing = true;
    const double t0 = nowMs();
    // Has to be set before the click, since states may already be reported while the click runs
    // and their timeline entries subtract it.
    pressAt = t0;
    probe.cmdRegister_Click(0);
    trip.clickMs = nowMs() - t0;
    // The time limit starts when the click has returned.
    QTimer::singleShot(35000, &loop, &QEventLoop::quit);
    // A quit() before exec() has no lasting effect, so if the box already came during the click,
    // entering the loop would wait for the full limit.
    if (dialogs.boxAtMs == 0)
        loop.exec();
    app.measuring = false;
    timing = false;
    dialogs.onBox = nullptr;
    if (dialogs.boxAtMs == 0)
        return std::nullopt;
    // A stall still going on when the box came counts up to the box.
    worst = std::max(worst, dialogs.boxAtMs - lastTick - 5.0);

    trip.roundTripMs = dialogs.boxAtMs - t0;
    // The two parts do not overlap, as notify() times nothing while the handler runs.
    trip.drawingMs = handlerMs + app.progressEventMs;
    trip.saveMs = app.saveEventMs;
    trip.stallMs = std::max(0.0, worst);
    trip.outcome = dialogs.lastText;
    timeline << QStringLiteral("box:%1").arg(dialogs.boxAtMs - t0, 0, 'f', 2);
    trip.timeline = timeline.join(QLatin1Char(','));
    trip.success = dialogs.lastText.startsWith(QLatin1String("Thank you for registering"));
    ticker.stop();
    settle(20);
    return trip;
}

// The network share without any window. The end is stamped in the slot, so leaving the loop costs
// nothing in the figure. A refused start, an end in another state or the time limit gives no
// value.
std::optional<double> transferAlone(const QString &host, const QByteArray &body)
{
    InternetTransfer transfer;
    QEventLoop loop;
    double doneAt = 0;
    TransferState last{};
    QObject::connect(&transfer, &InternetTransfer::StateChanged, &loop, [&](TransferState state) {
        last = state;
        if (isTransferEnd(state)) {
            doneAt = nowMs();
            loop.quit();
        }
    });
    QTimer::singleShot(35000, &loop, &QEventLoop::quit);
    const double t0 = nowMs();
    if (!transfer.Execute(registrationUrl(host), QStringLiteral("POST"), body, QString::fromLatin1(kRequestHeader)))
        return std::nullopt;
    loop.exec();
    if (last != TransferState::ResponseCompleted)
        return std::nullopt;
    return doneAt - t0;
}

// totalMs is curl's own count for the transfer; wallMs also holds starting the process and waiting
// for its exit.
struct Curl
{
    double totalMs = 0;
    double wallMs = 0;
};

std::optional<Curl> curlPost(const QString &host, const QString &bodyFile)
{
    QProcess curl;
    // The reply goes to /dev/null, so standard output holds only the time and the status code.
    // --data-binary sends the file unchanged, line ends included, and --noproxy * keeps any
    // configured proxy out of the comparison.
    const QStringList args = {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                              QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                              QStringLiteral("%{time_total} %{http_code}"), QStringLiteral("-H"),
                              QString::fromLatin1(kRequestHeader), QStringLiteral("--data-binary"),
                              QLatin1Char('@') + bodyFile, registrationUrl(host)};
    const double t0 = nowMs();
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(35000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return std::nullopt;
    Curl c;
    c.wallMs = nowMs() - t0;
    const QList<QByteArray> out = curl.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2 || out[1] != "200")
        return std::nullopt;
    // curl reports seconds: "0.012345 200" becomes 12.345 ms.
    c.totalMs = out[0].toDouble() * 1000.0;
    return c;
}

// Does not return, which is why the callers go on to use their optional values without another
// test. The message goes to standard output, among the result lines.
void fail(const char *what)
{
    std::printf("error %s\n", what);
    std::fflush(stdout);
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    g_clock.start();
    BenchApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-register"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    QString host;
    int runs = 15;
    int warmup = 1;
    // Arguments are read in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored. Text that is not a number reads as 0, so it gives 1 run or no
    // warm-up.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--server") == 0)
            host = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--warmup") == 0)
            warmup = std::max(0, std::atoi(argv[i + 1]));
    }
    if (host.isEmpty())
        fail("usage: corvane-bench-roundtrip --server HOST:PORT [--runs N] [--warmup N]");

    QTemporaryDir work;
    if (!work.isValid())
        fail("no temporary folder");
    BenchDialogs dialogs;
    NoVolumeLabels volumeLabels;
    NoClipboard clipboard;
    SystemClock clock;
    QtScreen screen;
    // Holds plain pointers to the objects above, which therefore have to outlive the windows
    // opened below.
    Platform platform;
    platform.dialogs = &dialogs;
    platform.volumeLabels = &volumeLabels;
    platform.clipboard = &clipboard;
    platform.clock = &clock;
    platform.screen = &screen;
    frmRegister::Options options;
    options.arguments = QStringLiteral("/sw:L /ve:0310");
    options.programFolder = work.path();   // user.dat goes here
    options.registrationHost = host;

    // The exact body, from the window's own diagnostic box (cancelled there, so nothing is sent).
    {
        frmRegister::Options diagnostic = options;
        diagnostic.arguments = QStringLiteral("/#nml_mzicr_tyny# ") + options.arguments;
        std::unique_ptr<frmRegister> w = openWindow(platform, diagnostic);
        // The box is answered inside this call, so dialogs.body is filled on return; it stays
        // empty if the box did not appear.
        corvane::test::RegisterProbe(*w).cmdRegister_Click(0);
        w->close();
    }
    if (dialogs.body.isEmpty())
        fail("the window did not show the request body");
    const QString bodyFile = work.filePath(QStringLiteral("body.txt"));
    {
        QFile f(bodyFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(dialogs.body) != dialogs.body.size())
            fail("cannot write the body file");
    }
    std::printf("info qt=%s body_bytes=%lld\n", qVersion(), static_cast<long long>(dialogs.body.size()));
    std::fflush(stdout);

    // Negative passes are the warm-up: with 1 and 15 the loop goes from -1 to 14, 16 passes of
    // which 15 are printed. A failure in a warm-up pass ends the program just the same.
    for (int i = -warmup; i < runs; ++i) {
        const std::optional<Curl> c = curlPost(host, bodyFile);
        if (!c)
            fail("curl POST failed");
        const std::optional<double> t = transferAlone(host, dialogs.body);
        if (!t)
            fail("the transfer alone failed");
        const std::optional<Trip> r = registration(app, dialogs, platform, options);
        if (!r)
            fail("no outcome box within 35 s");
        // An outcome other than success does not stop the bench: this line is printed, in warm-up
        // too, and a measured pass still gets its run line, with outcome=other.
        if (!r->success)
            std::printf("error outcome=\"%s\"\n", qPrintable(QString(r->outcome).replace(QLatin1Char('\r'), QLatin1Char(' '))));
        if (i < 0)
            continue;
        std::printf("run i=%d roundtrip_ms=%.3f transfer_ms=%.3f curl_ms=%.3f curl_wall_ms=%.3f drawing_ms=%.3f "
                    "click_ms=%.3f save_ms=%.3f stall_ms=%.3f outcome=%s timeline=%s\n",
                    i, r->roundTripMs, *t, c->totalMs, c->wallMs, r->drawingMs, r->clickMs, r->saveMs, r->stallMs,
                    r->success ? "success" : "other", qPrintable(r->timeline));
        // Output to a pipe is buffered, so without this a reader would not see each run as it
        // finishes.
        std::fflush(stdout);
    }
    return 0;
}

// corvane-bench: start-up time and memory of corvane-register next to a bare Qt window, and the
// registration round trip next to curl, printed as one table.
//
// Start-up is watched from outside, with no hook in the program: the clock starts just before
// fork/exec; "mapped" is the MapNotify of the program's top-level window (found by _NET_WM_PID);
// "painted" is the first DAMAGE report after which the window's area on screen holds a drawn
// frame (most pixels not the black root, at least three colours). The X server must run with a
// black root (Xvfb -br). Memory is VmHWM from /proc/<pid>/status, read after the window has been
// painted and left alone for --settle-ms, just before the window is closed.
//
// The round trip comes from corvane-bench-roundtrip, run as a child; its key=value lines are read.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

int ignoreXErrors(Display *, XErrorEvent *)
{
    // Windows come and go while we look at them (Qt's helper windows, the manager's frames).
    return 0;
}

struct Options
{
    std::string program;
    std::vector<std::string> programArgs;
    std::vector<std::string> programEnv;  // NAME=VALUE for the program only (A/B trials of variants)
    std::string floor;
    std::vector<std::string> floorArgs;
    std::vector<std::string> floorEnv;
    std::string harness;
    std::string server;
    std::string serverKind = "local server";
    int runs = 15;
    int warmup = 1;
    int settleMs = 500;
    int timeoutMs = 20000;
};

struct Launch
{
    bool ok = false;
    std::string error;
    double mappedMs = 0;
    double paintedMs = 0;
    double cpuMs = 0;      // CPU time of all its threads when it was painted
    long hwmKb = 0;        // VmHWM before closing
    long rssKb = 0;        // VmRSS before closing
    long pssKb = 0;        // smaps_rollup Pss before closing
    long maxRssKb = 0;     // getrusage of the reaped child
    bool polled = false;   // painted found by the fallback poll, not by a DAMAGE report
};

// CPU time the process's threads have run so far (schedstat: nanoseconds on the CPU).
double cpuTimeMs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            double ns = 0;
            if (in >> ns)
                total += ns / 1e6;
        }
        closedir(d);
    }
    return total;
}

long procField(const std::string &path, const std::string &key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return 0;
}

class Watcher
{
public:
    bool open(std::string &error)
    {
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy) {
            error = "cannot open the X display (is DISPLAY set?)";
            return false;
        }
        fcntl(ConnectionNumber(m_dpy), F_SETFD, FD_CLOEXEC);
        XSetErrorHandler(ignoreXErrors);
        int errorBase = 0;
        if (!XDamageQueryExtension(m_dpy, &m_damageEvent, &errorBase)) {
            error = "the X server has no DAMAGE extension";
            return false;
        }
        m_root = DefaultRootWindow(m_dpy);
        m_screenW = DisplayWidth(m_dpy, DefaultScreen(m_dpy));
        m_screenH = DisplayHeight(m_dpy, DefaultScreen(m_dpy));
        m_pidAtom = XInternAtom(m_dpy, "_NET_WM_PID", False);
        m_protocols = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        m_deleteWindow = XInternAtom(m_dpy, "WM_DELETE_WINDOW", False);
        XSelectInput(m_dpy, m_root, SubstructureNotifyMask);
        XSync(m_dpy, False);
        return true;
    }

    std::string windowManagerName()
    {
        const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
        const Atom nameAtom = XInternAtom(m_dpy, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_dpy, "UTF8_STRING", False);
        std::optional<unsigned long> wm = cardinal(m_root, check, XA_WINDOW);
        if (!wm)
            return "none";
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        std::string name = "unnamed";
        if (XGetWindowProperty(m_dpy, Window(*wm), nameAtom, 0, 64, False, utf8, &type, &format, &count, &after, &data)
                == Success
            && data) {
            name.assign(reinterpret_cast<char *>(data), count);
            XFree(data);
        }
        return name;
    }

    Launch launch(const std::string &path, const std::vector<std::string> &args, const std::vector<std::string> &env,
                  int settleMs, int timeoutMs)
    {
        Launch result;
        drain();
        std::set<Window> candidates;
        std::map<Window, Damage> damages;
        Window target = 0;

        const double t0 = nowMs();
        const pid_t pid = fork();
        if (pid < 0) {
            result.error = std::string("fork: ") + std::strerror(errno);
            return result;
        }
        if (pid == 0) {
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(path.c_str()));
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            for (const std::string &e : env)
                putenv(const_cast<char *>(e.c_str()));
            const int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
            }
            execv(path.c_str(), argv.data());
            _exit(127);
        }

        const double deadline = t0 + timeoutMs;
        double lastPoll = 0;
        auto consider = [&](Window w) {
            // A window of the child, drawable and of a real size: its main window.
            if (target || !candidates.count(w))
                return;
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_dpy, w, &a) || a.map_state != IsViewable || a.c_class != InputOutput
                || a.width < 64 || a.height < 64)
                return;
            if (cardinal(w, m_pidAtom, XA_CARDINAL) != std::optional<unsigned long>(static_cast<unsigned long>(pid)))
                return;
            target = w;
            result.mappedMs = nowMs() - t0;
        };
        // BENCH_TRACE=1 prints what the watcher sees, with times from exec.
        static const bool trace = std::getenv("BENCH_TRACE") != nullptr;
        auto checkPainted = [&]() {
            const bool drawn = target && result.paintedMs == 0 && painted(target);
            if (trace && target)
                std::fprintf(stderr, "  %7.2f ms  check: %s\n", nowMs() - t0, drawn ? "painted" : "not yet");
            if (drawn) {
                result.paintedMs = nowMs() - t0;
                result.cpuMs = cpuTimeMs(pid);
            }
        };

        while (result.paintedMs == 0) {
            const double now = nowMs();
            if (now > deadline) {
                result.error = "no painted window within the time-out";
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result.error = "the program ended before its window was painted";
                cleanupDamages(damages);
                return result;
            }
            if (!XPending(m_dpy)) {
                pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
                poll(&p, 1, 5);
            }
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == CreateNotify && ev.xcreatewindow.parent == m_root && !ev.xcreatewindow.override_redirect) {
                    const Window w = ev.xcreatewindow.window;
                    if (trace)
                        std::fprintf(stderr, "  %7.2f ms  create 0x%lx %dx%d\n", nowMs() - t0, w, ev.xcreatewindow.width,
                                     ev.xcreatewindow.height);
                    candidates.insert(w);
                    XSelectInput(m_dpy, w, StructureNotifyMask);
                    damages[w] = XDamageCreate(m_dpy, w, XDamageReportNonEmpty);
                    // Created and mapped before we looked: take it as mapped now.
                    consider(w);
                } else if (ev.type == MapNotify) {
                    consider(ev.xmap.window);
                    if (trace)
                        std::fprintf(stderr, "  %7.2f ms  map 0x%lx%s\n", nowMs() - t0, ev.xmap.window,
                                     ev.xmap.window == target ? " (the window)" : "");
                    checkPainted();
                } else if (ev.type == m_damageEvent + XDamageNotify) {
                    const auto *d = reinterpret_cast<XDamageNotifyEvent *>(&ev);
                    XDamageSubtract(m_dpy, d->damage, None, None);
                    if (trace)
                        std::fprintf(stderr, "  %7.2f ms  damage 0x%lx %dx%d+%d+%d\n", nowMs() - t0, d->drawable,
                                     d->area.width, d->area.height, d->area.x, d->area.y);
                    if (target && d->drawable == target)
                        checkPainted();
                }
            }
            // A safety net for a paint that raced the creation of the damage object.
            if (target && result.paintedMs == 0 && nowMs() - lastPoll > 25) {
                lastPoll = nowMs();
                if (painted(target)) {
                    result.paintedMs = nowMs() - t0;
                    result.cpuMs = cpuTimeMs(pid);
                    result.polled = true;
                }
            }
        }

        if (result.paintedMs > 0) {
            // Let deferred start-up work (frame adoption, late layout) happen before reading memory.
            const double until = nowMs() + settleMs;
            while (nowMs() < until) {
                usleep(5000);
                drain();
            }
            const std::string proc = "/proc/" + std::to_string(pid);
            result.hwmKb = procField(proc + "/status", "VmHWM");
            result.rssKb = procField(proc + "/status", "VmRSS");
            result.pssKb = procField(proc + "/smaps_rollup", "Pss");
            result.ok = true;
        }

        cleanupDamages(damages);
        if (target)
            closeWindow(target);
        int status = 0;
        rusage usage{};
        const double reapBy = nowMs() + 5000;
        pid_t reaped = 0;
        while ((reaped = wait4(pid, &status, WNOHANG, &usage)) == 0 && nowMs() < reapBy) {
            usleep(2000);
            drain();
        }
        if (reaped == 0) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            if (result.ok) {
                result.ok = false;
                result.error = "the program did not end when its window was closed";
            }
        }
        result.maxRssKb = usage.ru_maxrss;
        drain();
        return result;
    }

private:
    std::optional<unsigned long> cardinal(Window w, Atom property, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_dpy, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success
            || !data)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long *>(data);
        XFree(data);
        return value;
    }

    // The window's area as the screen shows it: most of it not the black root and at least three
    // colours, so neither an unpainted window nor a plain fill counts.
    bool painted(Window w)
    {
        int x = 0, y = 0;
        Window child = 0;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_dpy, w, &a) || !XTranslateCoordinates(m_dpy, w, m_root, 0, 0, &x, &y, &child))
            return false;
        const int left = std::max(0, x), top = std::max(0, y);
        const int right = std::min(m_screenW, x + a.width), bottom = std::min(m_screenH, y + a.height);
        if (right - left < 8 || bottom - top < 8)
            return false;
        XImage *image = XGetImage(m_dpy, m_root, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
        if (!image)
            return false;
        bool drawn = false;
        if (image->bits_per_pixel == 32) {
            long black = 0, total = 0;
            unsigned int colours[3] = {0, 0, 0};
            int distinct = 0;
            for (int row = 0; row < image->height; ++row) {
                const auto *line = reinterpret_cast<const uint32_t *>(image->data + long(row) * image->bytes_per_line);
                for (int col = 0; col < image->width; ++col) {
                    const unsigned int p = line[col] & 0xffffffu;
                    ++total;
                    if (p == 0)
                        ++black;
                    if (distinct < 3 && std::find(colours, colours + distinct, p) == colours + distinct)
                        colours[distinct++] = p;
                }
            }
            drawn = distinct >= 3 && black * 2 < total;
        }
        XDestroyImage(image);
        return drawn;
    }

    void closeWindow(Window w)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = m_protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(m_deleteWindow);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_dpy, w, False, NoEventMask, &ev);
        XFlush(m_dpy);
    }

    void cleanupDamages(std::map<Window, Damage> &damages)
    {
        for (const auto &[w, d] : damages)
            XDamageDestroy(m_dpy, d);
        damages.clear();
        XSync(m_dpy, False);
    }

    void drain()
    {
        XSync(m_dpy, False);
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
        }
    }

    Display *m_dpy = nullptr;
    Window m_root = 0;
    int m_screenW = 0;
    int m_screenH = 0;
    int m_damageEvent = 0;
    Atom m_pidAtom = 0;
    Atom m_protocols = 0;
    Atom m_deleteWindow = 0;
};

struct Stats
{
    double median = 0, min = 0, max = 0;
    size_t n = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    const size_t mid = v.size() / 2;
    s.median = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
    return s;
}

// Runs the round-trip harness and collects its "run" lines as key=value maps.
bool runHarness(const Options &o, std::vector<std::map<std::string, std::string>> &runs,
                std::map<std::string, std::string> &info, std::string &error)
{
    int out[2];
    if (pipe(out) != 0) {
        error = "pipe failed";
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string runsText = std::to_string(o.runs);
        const std::string warmText = std::to_string(o.warmup);
        execl(o.harness.c_str(), o.harness.c_str(), "--server", o.server.c_str(), "--runs", runsText.c_str(),
              "--warmup", warmText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, word;
        words >> kind;
        std::map<std::string, std::string> values;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                values[word.substr(0, eq)] = word.substr(eq + 1);
        }
        if (kind == "run")
            runs.push_back(values);
        else if (kind == "info")
            info.insert(values.begin(), values.end());
        else if (kind == "error")
            error = line;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error.empty())
            error = "the round-trip harness failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    return !runs.empty();
}

std::vector<double> column(const std::vector<std::map<std::string, std::string>> &runs, const std::string &key)
{
    std::vector<double> v;
    for (const auto &r : runs) {
        const auto it = r.find(key);
        if (it != r.end())
            v.push_back(std::strtod(it->second.c_str(), nullptr));
    }
    return v;
}

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

void row(const char *name, const Stats &s, const char *unit, int decimals = 1)
{
    std::printf("  %-40s %9.*f %9.*f %9.*f  %s\n", name, decimals, s.median, decimals, s.min, decimals, s.max, unit);
}

const char *verdict(bool ok)
{
    return ok ? "ok" : "OVER";
}

void usage()
{
    std::fprintf(stderr,
                 "usage: corvane-bench --program PATH [--arg ARG]... [--program-env NAME=VALUE]...\n"
                 "                     --floor PATH [--floor-arg ARG]... [--floor-env NAME=VALUE]...\n"
                 "                     [--harness PATH --server HOST:PORT [--server-kind TEXT]]\n"
                 "                     [--runs N] [--warmup N] [--settle-ms N]\n");
}

} // namespace

int main(int argc, char *argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--program") o.program = value();
        else if (a == "--arg") o.programArgs.push_back(value());
        else if (a == "--program-env") o.programEnv.push_back(value());
        else if (a == "--floor") o.floor = value();
        else if (a == "--floor-arg") o.floorArgs.push_back(value());
        else if (a == "--floor-env") o.floorEnv.push_back(value());
        else if (a == "--harness") o.harness = value();
        else if (a == "--server") o.server = value();
        else if (a == "--server-kind") o.serverKind = value();
        else if (a == "--runs") o.runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--warmup") o.warmup = std::max(0, std::atoi(value().c_str()));
        else if (a == "--settle-ms") o.settleMs = std::max(0, std::atoi(value().c_str()));
        else {
            usage();
            return 2;
        }
    }
    if (o.program.empty() || o.floor.empty()) {
        usage();
        return 2;
    }

    Watcher watcher;
    std::string error;
    if (!watcher.open(error)) {
        std::fprintf(stderr, "corvane-bench: %s\n", error.c_str());
        return 1;
    }

    // Start-up: program and floor side by side, alternating which goes first.
    std::vector<Launch> program, floor;
    int failures = 0;
    for (int i = -o.warmup; i < o.runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool programTurn = ((i + 100) % 2 == 0) == (k == 0);
            const Launch l = programTurn ? watcher.launch(o.program, o.programArgs, o.programEnv, o.settleMs, o.timeoutMs)
                                         : watcher.launch(o.floor, o.floorArgs, o.floorEnv, o.settleMs, o.timeoutMs);
            if (!l.ok) {
                std::fprintf(stderr, "corvane-bench: %s: %s\n", programTurn ? "program" : "floor", l.error.c_str());
                ++failures;
                continue;
            }
            if (i >= 0)
                (programTurn ? program : floor).push_back(l);
        }
        std::fprintf(stderr, "\rstart-up runs: %d/%d", std::max(0, i + 1), o.runs);
    }
    std::fprintf(stderr, "\n");

    std::vector<std::map<std::string, std::string>> trips;
    std::map<std::string, std::string> info;
    std::string tripError;
    const bool haveTrips = !o.harness.empty() && !o.server.empty() && runHarness(o, trips, info, tripError);
    if (!o.harness.empty() && !haveTrips)
        std::fprintf(stderr, "corvane-bench: round trip: %s\n", tripError.c_str());

    auto pick = [](const std::vector<Launch> &v, auto field) {
        std::vector<double> out;
        for (const Launch &l : v)
            out.push_back(double(field(l)));
        return out;
    };
    const Stats pMap = stats(pick(program, [](const Launch &l) { return l.mappedMs; }));
    const Stats fMap = stats(pick(floor, [](const Launch &l) { return l.mappedMs; }));
    const Stats pPaint = stats(pick(program, [](const Launch &l) { return l.paintedMs; }));
    const Stats fPaint = stats(pick(floor, [](const Launch &l) { return l.paintedMs; }));
    const Stats pCpu = stats(pick(program, [](const Launch &l) { return l.cpuMs; }));
    const Stats fCpu = stats(pick(floor, [](const Launch &l) { return l.cpuMs; }));
    const Stats pHwm = stats(pick(program, [](const Launch &l) { return l.hwmKb / 1024.0; }));
    const Stats fHwm = stats(pick(floor, [](const Launch &l) { return l.hwmKb / 1024.0; }));
    const Stats pPss = stats(pick(program, [](const Launch &l) { return l.pssKb / 1024.0; }));
    const Stats fPss = stats(pick(floor, [](const Launch &l) { return l.pssKb / 1024.0; }));
    const Stats pMax = stats(pick(program, [](const Launch &l) { return l.maxRssKb / 1024.0; }));
    const Stats fMax = stats(pick(floor, [](const Launch &l) { return l.maxRssKb / 1024.0; }));
    const long polled = std::count_if(program.begin(), program.end(), [](const Launch &l) { return l.polled; })
        + std::count_if(floor.begin(), floor.end(), [](const Launch &l) { return l.polled; });

    char date[64];
    const time_t t = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", localtime(&t));
    utsname u{};
    uname(&u);
    std::printf("corvane-register benchmark  %s\n", date);
    std::printf("  machine: %ld CPUs (nproc), %s, %s %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), u.sysname,
                u.release);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("  load average at the end: %.2f %.2f %.2f (other work on the machine skews wall times)\n", load[0],
                load[1], load[2]);
    std::printf("  X: %s, window manager: %s; Qt %s; %d runs after %d warm-up\n", std::getenv("DISPLAY"),
                watcher.windowManagerName().c_str(), info.count("qt") ? info["qt"].c_str() : "?", o.runs, o.warmup);
    std::printf("\n  %-40s %9s %9s %9s\n", "start-up (exec to window)", "median", "min", "max");
    row("program: mapped", pMap, "ms");
    row("floor:   mapped", fMap, "ms");
    row("program: painted", pPaint, "ms");
    row("floor:   painted", fPaint, "ms");
    row("program: CPU time until painted", pCpu, "ms");
    row("floor:   CPU time until painted", fCpu, "ms");
    std::printf("\n  %-40s %9s %9s %9s\n", "memory (after settling)", "median", "min", "max");
    row("program: peak RSS (VmHWM)", pHwm, "MiB");
    row("floor:   peak RSS (VmHWM)", fHwm, "MiB");
    row("program: PSS", pPss, "MiB");
    row("floor:   PSS", fPss, "MiB");
    row("program: maxRSS at exit (rusage)", pMax, "MiB");
    row("floor:   maxRSS at exit (rusage)", fMax, "MiB");
    if (polled)
        std::printf("  (%ld paints found by the 25 ms fallback poll, not by DAMAGE)\n", polled);

    bool allOk = failures == 0;
    const double startRatio = fPaint.median > 0 ? pPaint.median / fPaint.median : 0;
    const double memRatio = fHwm.median > 0 ? pHwm.median / fHwm.median : 0;
    std::printf("\n  %-40s %9s %9s\n", "ratio program/floor (medians)", "ratio", "target");
    std::printf("  %-40s %9.2f %9s  %s\n", "start-up to painted", startRatio, "<= 1.25", verdict(startRatio <= 1.25));
    std::printf("  %-40s %9.2f %9s\n", "CPU time until painted (load-proof)",
                fCpu.median > 0 ? pCpu.median / fCpu.median : 0, "");
    std::printf("  %-40s %9.2f %9s  %s\n", "peak RSS", memRatio, "<= 1.25", verdict(memRatio <= 1.25));
    allOk = allOk && startRatio <= 1.25 && memRatio <= 1.25;

    if (haveTrips) {
        const Stats trip = stats(column(trips, "roundtrip_ms"));
        const Stats transfer = stats(column(trips, "transfer_ms"));
        const Stats curl = stats(column(trips, "curl_ms"));
        const Stats curlWall = stats(column(trips, "curl_wall_ms"));
        const Stats drawing = stats(column(trips, "drawing_ms"));
        const Stats click = stats(column(trips, "click_ms"));
        const Stats stall = stats(column(trips, "stall_ms"));
        std::printf("\n  %-40s %9s %9s %9s\n", "registration round trip", "median", "min", "max");
        std::printf("  server: %s, body %s bytes, harness (in-process, real window, press = cmdRegister_Click(0))\n",
                    o.serverKind.c_str(), info.count("body_bytes") ? info["body_bytes"].c_str() : "?");
        row("press -> outcome box", trip, "ms", 2);
        row("  of which progress drawing (UI thread)", drawing, "ms", 2);
        row("  of which the press handler, incl. save", click, "ms", 2);
        row("transfer alone (no window), same body", transfer, "ms", 2);
        row("curl POST, same body (time_total)", curl, "ms", 2);
        row("curl POST, process exec to exit", curlWall, "ms", 2);
        row("longest UI stall (5 ms timer lateness)", stall, "ms", 2);
        // The program may take what curl takes, half again, plus drawing its progress window.
        const double budget = 1.5 * curl.median + drawing.median;
        const double tripRatio = curl.median > 0 ? trip.median / curl.median : 0;
        std::printf("\n  %-40s %9s %9s\n", "round trip (medians)", "value", "target");
        std::printf("  %-40s %9.2f %9s\n", "ratio round trip / curl", tripRatio, "");
        std::printf("  %-40s %9.2f %9.2f  %s\n", "round trip vs 1.5 x curl + drawing (ms)", trip.median, budget,
                    verdict(trip.median <= budget));
        std::printf("  %-40s %9.2f %9s  %s\n", "longest UI stall, worst run (ms)", stall.max, "<= 50",
                    verdict(stall.max <= 50));
        allOk = allOk && trip.median <= budget && stall.max <= 50;
    } else {
        allOk = false;
    }
    std::printf("\n  %s\n", allOk ? "all within target" : "not all within target (see OVER above)");
    // Targets missed are news, not failures; only a benchmark that could not measure fails.
    return failures == 0 && (o.harness.empty() || haveTrips) ? 0 : 1;
}

// corvane-bench: what a user feels, measured from outside with no hook in the programs, printed as
// one markdown table.
//
// First click. A fresh corvane-register (a copy in its own folder whose user.dat holds entries
// that pass validation, started without arguments so that it reads them) and a fresh minimal Qt
// program (corvane-bench-minimalpost) are each started, left until their window is painted and
// idle, and clicked on "Register via Internet" with XTest. The clock starts at the press; it
// stops when the outcome message box (the new top-level of that process titled --box-title) is
// mapped, and again when that box holds a drawn frame (DAMAGE reports covering it). Both post the
// same body to the same server: the warm-up run of each goes to a one-request capture listener of
// our own, and the reference is given the bytes the program sent; the two bodies and their
// Content-Type must match. When --server-log names the server's log, the time its "stored
// registration" line appears is taken too.
//
// Start-up. The clock starts just before fork/exec; "mapped" is the MapNotify of the process's
// top-level window (found by _NET_WM_PID); "painted" is the first DAMAGE report after which the
// window's area on screen holds a drawn frame (most pixels not the black root, at least three
// colours). The X server must run with a black root (Xvfb -br). Memory is VmHWM from
// /proc/<pid>/status, read after the window has been painted and left alone for --settle-ms.
//
// Detail: the in-process round trip comes from corvane-bench-roundtrip, run as a child; its
// key=value lines are read.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// BENCH_TRACE=1 prints what the watcher sees, with times from exec or from the press.
const bool g_trace = std::getenv("BENCH_TRACE") != nullptr;

// Where "Register via Internet" lies in the registration window, from the window's own layout
// numbers (twips, 15 to a pixel): left 120 and 1815 wide; 375 high, its top 845 twips above the
// bottom of the nominal outer frame, whose bottom border and title bar add 405 twips to the client
// height: so its top is 440 twips (29 px, rounded as the window rounds) above the client's bottom.
// The point clicked is the button's centre. The reference puts its button at the same place.
constexpr int kButtonLeftPx = 120 / 15;
constexpr int kButtonWidthPx = 1815 / 15;
constexpr int kButtonHeightPx = 375 / 15;
constexpr int kButtonTopFromBottomPx = 29;

struct Options
{
    std::string program;
    std::vector<std::string> programArgs;
    std::vector<std::string> programEnv;  // NAME=VALUE for the program only (A/B trials of variants)
    std::string floor;
    std::vector<std::string> floorArgs;
    std::vector<std::string> floorEnv;
    std::string clickProgram;     // a copy in a folder of its own, started without arguments
    std::string userDat;          // the entries copied beside clickProgram before every run
    std::string reference;        // corvane-bench-minimalpost
    std::string boxTitle;         // the outcome box's title
    std::string serverLog;        // the server's log, watched for "stored registration"
    std::string harness;
    std::string server;
    std::string serverKind = "local server";
    std::string workFolder = "/tmp";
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
    long pssKb = 0;        // smaps_rollup Pss before closing
    bool polled = false;   // painted found by the fallback poll, not by a DAMAGE report
};

struct Click
{
    bool ok = false;
    std::string error;
    double boxMappedMs = 0;    // from the press
    double boxPaintedMs = 0;
    double firstWindowMs = 0;  // the first new window of the process mapped after the press
    double serverMs = 0;       // the server's log line, 0 when not watched or not seen
    bool wasIdle = true;       // the window was idle before the press
    int clientWidth = 0, clientHeight = 0;
};

// A process being watched, from fork to reaping.
struct Process
{
    pid_t pid = 0;
    double t0 = 0;
    Window target = 0;                  // its main window
    std::set<Window> windows;           // top-levels created since its start
    std::map<Window, Damage> damages;
    std::map<Window, long> damagedArea; // summed DAMAGE rectangles per window
    double lastDamage = 0;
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

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

std::string loadAverage()
{
    std::string text = readFile("/proc/loadavg");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A one-request HTTP listener on 127.0.0.1 in a child process: it keeps the raw request in a file
// and answers as the registration server does on success.
class Capture
{
public:
    Capture() = default;
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    ~Capture()
    {
        // A run that failed before the request came leaves the listener waiting: end it here.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool start(const std::string &file, std::string &error)
    {
        m_file = file;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener, 4) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            error = std::string("capture listener: ") + std::strerror(errno);
            if (listener >= 0)
                ::close(listener);
            return false;
        }
        m_port = ntohs(address.sin_port);
        m_pid = fork();
        if (m_pid == 0) {
            alarm(60);  // never outlives a bench that lost track of it
            _exit(serve(listener) ? 0 : 1);
        }
        ::close(listener);
        if (m_pid < 0) {
            error = "fork failed";
            return false;
        }
        return true;
    }

    int port() const { return m_port; }

    // The request's Content-Type and body, once the child has answered.
    bool finish(std::string &contentType, std::string &body, std::string &error)
    {
        int status = 0;
        const double until = nowMs() + 5000;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (nowMs() > until) {
                error = "the capture listener got no request";
                return false;
            }
            usleep(2000);
        }
        m_pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = "the capture listener got no whole request";
            return false;
        }
        const std::string request = readFile(m_file);
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) {
            error = "the captured request has no header end";
            return false;
        }
        body = request.substr(end + 4);
        contentType = header(request.substr(0, end), "content-type");
        return true;
    }

private:
    static std::string header(const std::string &head, const std::string &lowerName)
    {
        std::istringstream lines(head);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (name == lowerName) {
                size_t from = colon + 1;
                while (from < line.size() && line[from] == ' ')
                    ++from;
                return line.substr(from);
            }
        }
        return {};
    }

    bool serve(int listener) const
    {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return false;
        std::string request;
        char buffer[8192];
        size_t need = std::string::npos;
        while (need == std::string::npos || request.size() < need) {
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            request.append(buffer, size_t(n));
            const size_t end = request.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos) {
                const std::string length = header(request.substr(0, end), "content-length");
                need = end + 4 + size_t(std::strtoul(length.c_str(), nullptr, 10));
            }
        }
        if (!writeFile(m_file, request))
            return false;
        static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                    "Content-Length: 29\r\nConnection: close\r\n\r\nThanks for registering, Bench";
        const bool ok = ::write(c, reply, sizeof reply - 1) == ssize_t(sizeof reply - 1);
        ::shutdown(c, SHUT_WR);
        while (::read(c, buffer, sizeof buffer) > 0) {
        }
        ::close(c);
        return ok;
    }

    std::string m_file;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Lines that the server appends to its log, seen as they come (inotify).
class LogWatch
{
public:
    bool open(const std::string &path)
    {
        m_path = path;
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_fd >= 0 && inotify_add_watch(m_fd, path.c_str(), IN_MODIFY) >= 0;
    }
    int fd() const { return m_fd; }
    void mark()
    {
        struct stat s{};
        m_offset = ::stat(m_path.c_str(), &s) == 0 ? s.st_size : 0;
        m_pending.clear();
    }
    // True when a line holding `text` was appended since mark().
    bool seen(const std::string &text)
    {
        char events[4096];
        while (::read(m_fd, events, sizeof events) > 0) {
        }
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(m_offset);
        std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_offset += off_t(added.size());
        m_pending += added;
        return m_pending.find(text) != std::string::npos;
    }

private:
    std::string m_path;
    int m_fd = -1;
    off_t m_offset = 0;
    std::string m_pending;
};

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
        int xtest[4];
        if (!XTestQueryExtension(m_dpy, &xtest[0], &xtest[1], &xtest[2], &xtest[3])) {
            error = "the X server has no XTEST extension";
            return false;
        }
        m_root = DefaultRootWindow(m_dpy);
        m_screenW = DisplayWidth(m_dpy, DefaultScreen(m_dpy));
        m_screenH = DisplayHeight(m_dpy, DefaultScreen(m_dpy));
        m_pidAtom = XInternAtom(m_dpy, "_NET_WM_PID", False);
        m_protocols = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        m_deleteWindow = XInternAtom(m_dpy, "WM_DELETE_WINDOW", False);
        m_netName = XInternAtom(m_dpy, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_dpy, "UTF8_STRING", False);
        XSelectInput(m_dpy, m_root, SubstructureNotifyMask);
        XSync(m_dpy, False);
        return true;
    }

    std::string windowManagerName()
    {
        const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
        std::optional<unsigned long> wm = cardinal(m_root, check, XA_WINDOW);
        if (!wm)
            return "none";
        const std::string name = title(Window(*wm));
        return name.empty() ? "unnamed" : name;
    }

    // Starts the program and waits until its window is painted; the process keeps running.
    bool start(Process &p, Launch &result, const std::string &path, const std::vector<std::string> &args,
               const std::vector<std::string> &env, int timeoutMs)
    {
        drain();
        p = Process();
        p.t0 = nowMs();
        p.pid = fork();
        if (p.pid < 0) {
            result.error = std::string("fork: ") + std::strerror(errno);
            return false;
        }
        if (p.pid == 0) {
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

        const double deadline = p.t0 + timeoutMs;
        double lastPoll = 0;
        auto painted = [&](bool polled) {
            if (!p.target || result.paintedMs > 0 || !screenShowsDrawn(p.target))
                return;
            result.paintedMs = nowMs() - p.t0;
            result.cpuMs = cpuTimeMs(p.pid);
            result.polled = polled;
        };
        while (result.paintedMs == 0) {
            if (nowMs() > deadline) {
                result.error = "no painted window within the time-out";
                return false;
            }
            int status = 0;
            if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
                result.error = "the program ended before its window was painted";
                p.pid = 0;
                return false;
            }
            pump(p, 5, -1, [&](const XEvent &ev) {
                if (ev.type == MapNotify || ev.type == CreateNotify) {
                    const Window w = ev.type == MapNotify ? ev.xmap.window : ev.xcreatewindow.window;
                    if (!p.target && p.windows.count(w) && isMainWindow(w, p.pid)) {
                        p.target = w;
                        result.mappedMs = nowMs() - p.t0;
                    }
                    painted(false);
                } else if (ev.type == m_damageEvent + XDamageNotify
                           && reinterpret_cast<const XDamageNotifyEvent *>(&ev)->drawable == p.target) {
                    painted(false);
                }
            });
            // A safety net for a paint that raced the creation of the damage object.
            if (p.target && result.paintedMs == 0 && nowMs() - lastPoll > 25) {
                lastPoll = nowMs();
                painted(true);
            }
        }
        return true;
    }

    // Lets the window alone for `ms`, then reads the process's memory.
    void settleAndMeasure(Process &p, Launch &result, int ms)
    {
        const double until = nowMs() + ms;
        while (nowMs() < until)
            pump(p, 5, -1, [](const XEvent &) {});
        const std::string proc = "/proc/" + std::to_string(p.pid);
        result.hwmKb = procField(proc + "/status", "VmHWM");
        result.pssKb = procField(proc + "/smaps_rollup", "Pss");
    }

    // Waits until nothing has been drawn for `quietMs` and the process has used less than 2 ms of
    // CPU time in the last 100 ms; false when that did not happen within `maxMs`.
    bool waitIdle(Process &p, int quietMs, int maxMs)
    {
        const double until = nowMs() + maxMs;
        double sampleAt = nowMs();
        double sampleCpu = cpuTimeMs(p.pid);
        bool cpuQuiet = false;
        while (nowMs() < until) {
            pump(p, 10, -1, [](const XEvent &) {});
            if (nowMs() - sampleAt >= 100) {
                const double cpu = cpuTimeMs(p.pid);
                cpuQuiet = cpu - sampleCpu < 2.0;
                sampleCpu = cpu;
                sampleAt = nowMs();
            }
            if (cpuQuiet && nowMs() - p.lastDamage >= quietMs)
                return true;
        }
        return false;
    }

    // Clicks the button of the painted window and waits for the outcome box.
    Click click(Process &p, const std::string &boxTitle, LogWatch *log, int timeoutMs)
    {
        Click c;
        // The pointer goes onto the button first and the window is left to settle (hover drawing,
        // the window placed again once it is framed) before the press; a window that moved in
        // the meantime is aimed at again.
        int clickX = -1, clickY = -1;
        for (int attempt = 0; attempt < 5; ++attempt) {
            int x = 0, y = 0;
            Window child = 0;
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_dpy, p.target, &a)
                || !XTranslateCoordinates(m_dpy, p.target, m_root, 0, 0, &x, &y, &child)) {
                c.error = "the window went away before the click";
                return c;
            }
            c.clientWidth = a.width;
            c.clientHeight = a.height;
            const int atX = x + kButtonLeftPx + kButtonWidthPx / 2;
            const int atY = y + a.height - kButtonTopFromBottomPx + kButtonHeightPx / 2;
            if (atX == clickX && atY == clickY)
                break;
            clickX = atX;
            clickY = atY;
            XTestFakeMotionEvent(m_dpy, DefaultScreen(m_dpy), clickX, clickY, CurrentTime);
            XSync(m_dpy, False);
            c.wasIdle = waitIdle(p, 200, 3000);
        }

        const std::set<Window> before = p.windows;
        Window box = 0;
        int boxArea = 0;
        if (log)
            log->mark();
        const double t0 = nowMs();
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XSync(m_dpy, False);
        if (g_trace)
            std::fprintf(stderr, "  click at %d,%d in a %dx%d window\n", clickX, clickY, c.clientWidth, c.clientHeight);

        auto boxDrawn = [&] {
            if (!box || c.boxPaintedMs > 0 || p.damagedArea[box] * 10 < long(boxArea) * 9 || !windowShowsDrawn(box))
                return;
            c.boxPaintedMs = nowMs() - t0;
        };
        const double deadline = t0 + timeoutMs;
        while (c.boxPaintedMs == 0 || (log && c.serverMs == 0)) {
            if (nowMs() > deadline) {
                c.error = !box && c.firstWindowMs > 0 ? "a new window came, but no outcome box within the time-out"
                          : !box ? "no new window within the time-out (did the click miss the button?)"
                               : c.boxPaintedMs == 0 ? "the outcome box was not drawn within the time-out"
                                                     : "the server logged no registration";
                return c;
            }
            int status = 0;
            if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
                c.error = "the program ended before its outcome box was drawn";
                p.pid = 0;
                return c;
            }
            pump(p, 5, log ? log->fd() : -1, [&](const XEvent &ev) {
                if (ev.type == MapNotify && !before.count(ev.xmap.window) && p.windows.count(ev.xmap.window)) {
                    const Window w = ev.xmap.window;
                    const bool own = cardinal(w, m_pidAtom, XA_CARDINAL) == std::optional<unsigned long>(p.pid);
                    if (own && c.firstWindowMs == 0)
                        c.firstWindowMs = nowMs() - t0;
                    if (!box && own && title(w) == boxTitle) {
                        XWindowAttributes b{};
                        if (XGetWindowAttributes(m_dpy, w, &b)) {
                            box = w;
                            boxArea = b.width * b.height;
                            c.boxMappedMs = nowMs() - t0;
                        }
                    }
                    boxDrawn();
                } else if (ev.type == m_damageEvent + XDamageNotify
                           && reinterpret_cast<const XDamageNotifyEvent *>(&ev)->drawable == box) {
                    boxDrawn();
                }
            });
            boxDrawn();
            if (log && c.serverMs == 0 && log->seen("stored registration"))
                c.serverMs = nowMs() - t0;
        }
        c.ok = true;
        return c;
    }

    // Closes the main window and waits for the process to end (the way a user ends it).
    bool close(Process &p)
    {
        if (p.target)
            sendDelete(p.target);
        return reap(p, 5000);
    }

    // Ends the process by a signal (after the first click its message box waits for a person).
    void kill(Process &p)
    {
        if (p.pid > 0)
            ::kill(p.pid, SIGTERM);
        reap(p, 2000);
    }

private:
    bool reap(Process &p, int ms)
    {
        bool ended = true;
        if (p.pid > 0) {
            int status = 0;
            const double until = nowMs() + ms;
            pid_t reaped = 0;
            while ((reaped = waitpid(p.pid, &status, WNOHANG)) == 0 && nowMs() < until) {
                usleep(2000);
                drain();
            }
            if (reaped == 0) {
                ::kill(p.pid, SIGKILL);
                waitpid(p.pid, &status, 0);
                ended = false;
            }
        }
        for (const auto &[w, d] : p.damages)
            XDamageDestroy(m_dpy, d);
        p = Process();
        drain();
        return ended;
    }

    // Waits up to `ms` for events (on `extraFd` too), follows new top-levels and damage, and hands
    // every event to `handle`.
    void pump(Process &p, int ms, int extraFd, const std::function<void(const XEvent &)> &handle)
    {
        if (!XPending(m_dpy)) {
            pollfd fds[2] = {{ConnectionNumber(m_dpy), POLLIN, 0}, {extraFd, POLLIN, 0}};
            poll(fds, extraFd >= 0 ? 2 : 1, ms);
        }
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            const double at = p.t0 > 0 ? nowMs() - p.t0 : 0;
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == m_root && !ev.xcreatewindow.override_redirect) {
                const Window w = ev.xcreatewindow.window;
                if (g_trace)
                    std::fprintf(stderr, "  %8.2f ms  create 0x%lx %dx%d\n", at, w, ev.xcreatewindow.width,
                                 ev.xcreatewindow.height);
                p.windows.insert(w);
                XSelectInput(m_dpy, w, StructureNotifyMask);
                p.damages[w] = XDamageCreate(m_dpy, w, XDamageReportRawRectangles);
            } else if (ev.type == m_damageEvent + XDamageNotify) {
                const auto *d = reinterpret_cast<const XDamageNotifyEvent *>(&ev);
                p.damagedArea[d->drawable] += long(d->area.width) * d->area.height;
                p.lastDamage = nowMs();
                if (g_trace)
                    std::fprintf(stderr, "  %8.2f ms  damage 0x%lx %dx%d+%d+%d\n", at, d->drawable, d->area.width,
                                 d->area.height, d->area.x, d->area.y);
            } else if (ev.type == MapNotify && g_trace) {
                std::fprintf(stderr, "  %8.2f ms  map 0x%lx \"%s\"\n", at, ev.xmap.window, title(ev.xmap.window).c_str());
            }
            handle(ev);
        }
    }

    bool isMainWindow(Window w, pid_t pid)
    {
        // A window of the child, drawable and of a real size.
        XWindowAttributes a{};
        return XGetWindowAttributes(m_dpy, w, &a) && a.map_state == IsViewable && a.c_class == InputOutput
            && a.width >= 64 && a.height >= 64
            && cardinal(w, m_pidAtom, XA_CARDINAL) == std::optional<unsigned long>(static_cast<unsigned long>(pid));
    }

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

    std::string title(Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        std::string name;
        if (XGetWindowProperty(m_dpy, w, m_netName, 0, 256, False, m_utf8, &type, &format, &count, &after, &data) == Success
            && data) {
            name.assign(reinterpret_cast<char *>(data), count);
            XFree(data);
        }
        return name;
    }

    // At least three colours in the image, and (when `rootMustHide`) most of it not the black root.
    static bool drawnImage(XImage *image, bool rootMustHide)
    {
        if (!image || image->bits_per_pixel != 32)
            return false;
        long black = 0, total = 0;
        unsigned int colours[3] = {0, 0, 0};
        int distinct = 0;
        for (int row = 0; row < image->height; ++row) {
            const auto *line = reinterpret_cast<const uint32_t *>(image->data + long(row) * image->bytes_per_line);
            for (int col = 0; col < image->width; ++col) {
                const unsigned int px = line[col] & 0xffffffu;
                ++total;
                if (px == 0)
                    ++black;
                if (distinct < 3 && std::find(colours, colours + distinct, px) == colours + distinct)
                    colours[distinct++] = px;
            }
        }
        return distinct >= 3 && (!rootMustHide || black * 2 < total);
    }

    // The window's area as the screen shows it: most of it not the black root and at least three
    // colours, so neither an unpainted window nor a plain fill counts.
    bool screenShowsDrawn(Window w)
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
        const bool drawn = drawnImage(image, true);
        if (image)
            XDestroyImage(image);
        return drawn;
    }

    // A window over another one cannot be told from it by colours: the caller has seen DAMAGE
    // covering it; this only refuses a plain fill.
    bool windowShowsDrawn(Window w)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_dpy, w, &a) || a.map_state != IsViewable)
            return false;
        XImage *image = XGetImage(m_dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        const bool drawn = drawnImage(image, false);
        if (image)
            XDestroyImage(image);
        return drawn;
    }

    void sendDelete(Window w)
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
    Atom m_netName = 0;
    Atom m_utf8 = 0;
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

template <typename T, typename F>
Stats statsOf(const std::vector<T> &runs, F field)
{
    std::vector<double> v;
    for (const T &r : runs)
        v.push_back(double(field(r)));
    return stats(v);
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

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One row of the headline table; a ratio over its target says so.
void headline(const char *measure, const Stats &program, const Stats &floor, const char *unit, double target,
              int decimals = 1)
{
    const double ratio = floor.median > 0 ? program.median / floor.median : 0;
    char targetText[32] = "";
    if (target > 0)
        std::snprintf(targetText, sizeof targetText, "≤ %g", target);
    std::printf("| %s | %s %s | %s %s | %.2f%s | %s |\n", measure, fixed(program.median, decimals).c_str(), unit,
                fixed(floor.median, decimals).c_str(), unit, ratio, target > 0 && ratio > target ? " (over)" : "",
                targetText);
}

void detail(const char *measure, const Stats &s, const char *unit, int decimals = 1)
{
    std::printf("| %s | %s | %s | %s | %s |\n", measure, fixed(s.median, decimals).c_str(), fixed(s.min, decimals).c_str(),
                fixed(s.max, decimals).c_str(), unit);
}

void usage()
{
    std::fprintf(stderr,
                 "usage: corvane-bench --program PATH [--arg ARG]... [--program-env NAME=VALUE]...\n"
                 "                     --floor PATH [--floor-arg ARG]... [--floor-env NAME=VALUE]...\n"
                 "                     [--click-program PATH --user-dat FILE --reference PATH --box-title TEXT\n"
                 "                      --server HOST:PORT [--server-log FILE] [--work DIR]]\n"
                 "                     [--harness PATH --server HOST:PORT [--server-kind TEXT]]\n"
                 "                     [--runs N] [--warmup N] [--settle-ms N]\n");
}

// One first-click run: start, wait painted and idle, click, wait for the box, end the process.
bool firstClick(Watcher &watcher, const Options &o, const std::string &path, const std::vector<std::string> &args,
                const std::string &host, LogWatch *log, Click &click)
{
    if (path == o.clickProgram && !writeFile(o.clickProgram.substr(0, o.clickProgram.rfind('/') + 1) + "user.dat",
                                             readFile(o.userDat))) {
        click.error = "cannot put user.dat beside the program";
        return false;
    }
    const std::string hostEnv = "CORVANE_REGISTRATION_HOST=" + host;
    Process p;
    Launch l;
    if (!watcher.start(p, l, path, args, {hostEnv}, o.timeoutMs)) {
        click.error = l.error;
        watcher.kill(p);
        return false;
    }
    // BENCH_ATTACH="strace -f -tt -o FILE.%p -p %p" attaches a tool to the program and to the
    // reference before each click, to see where the time goes (such figures are not comparable).
    pid_t attached = 0;
    if (const char *attach = std::getenv("BENCH_ATTACH")) {
        std::string command = attach;
        for (size_t at = command.find("%p"); at != std::string::npos; at = command.find("%p"))
            command.replace(at, 2, std::to_string(p.pid));
        attached = fork();
        if (attached == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        usleep(500000);
    }
    click = watcher.click(p, o.boxTitle, log, o.timeoutMs);
    watcher.kill(p);
    if (attached > 0)
        waitpid(attached, nullptr, 0);
    return click.ok;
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
        else if (a == "--click-program") o.clickProgram = value();
        else if (a == "--user-dat") o.userDat = value();
        else if (a == "--reference") o.reference = value();
        else if (a == "--box-title") o.boxTitle = value();
        else if (a == "--server-log") o.serverLog = value();
        else if (a == "--work") o.workFolder = value();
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
    const bool clicks = !o.clickProgram.empty();
    if (o.program.empty() || o.floor.empty()
        || (clicks && (o.userDat.empty() || o.reference.empty() || o.boxTitle.empty() || o.server.empty()))) {
        usage();
        return 2;
    }

    Watcher watcher;
    std::string error;
    if (!watcher.open(error)) {
        std::fprintf(stderr, "corvane-bench: %s\n", error.c_str());
        return 1;
    }
    const std::string loadBefore = loadAverage();
    int failures = 0;

    // First click: a capture run of each, the warm-up against the server, then program and
    // reference by turns.
    std::vector<Click> programClicks, referenceClicks;
    std::vector<std::string> repeated;   // first-click runs that failed once, and why
    std::string body;
    if (clicks) {
        const std::string bodyFile = o.workFolder + "/body.txt";
        const std::string titleArg = o.boxTitle;
        const std::vector<std::string> referenceArgs = {"--body", bodyFile, "--box-title", titleArg};
        std::string contentType[2], sent[2];
        for (int k = 0; k < 2 && failures == 0; ++k) {
            Capture capture;
            Click c;
            const std::string file = o.workFolder + (k == 0 ? "/program.request" : "/reference.request");
            if (!capture.start(file, error)
                || !firstClick(watcher, o, k == 0 ? o.clickProgram : o.reference, k == 0 ? std::vector<std::string>{} : referenceArgs,
                               "127.0.0.1:" + std::to_string(capture.port()), nullptr, c)
                || !capture.finish(contentType[k], sent[k], error)) {
                std::fprintf(stderr, "corvane-bench: first click, %s capture run: %s\n", k == 0 ? "program" : "reference",
                             (c.error.empty() ? error : c.error).c_str());
                ++failures;
                break;
            }
            if (k == 0 && !writeFile(bodyFile, sent[0])) {
                std::fprintf(stderr, "corvane-bench: cannot write %s\n", bodyFile.c_str());
                ++failures;
            }
        }
        if (failures == 0 && (sent[0] != sent[1] || contentType[0] != contentType[1])) {
            std::fprintf(stderr, "corvane-bench: the reference did not post what the program posted (%zu bytes, \"%s\" "
                                 "against %zu bytes, \"%s\")\n",
                         sent[0].size(), contentType[0].c_str(), sent[1].size(), contentType[1].c_str());
            ++failures;
        }
        body = sent[0];
        LogWatch log;
        const bool watchLog = !o.serverLog.empty() && log.open(o.serverLog);
        if (!o.serverLog.empty() && !watchLog)
            std::fprintf(stderr, "corvane-bench: cannot watch %s; the server's times are left out\n", o.serverLog.c_str());
        for (int i = -o.warmup; i < o.runs && failures == 0; ++i) {
            for (int k = 0; k < 2; ++k) {
                const bool programTurn = ((i + 100) % 2 == 0) == (k == 0);
                Click c;
                bool ok = false;
                // A run that fails is told and run once more; a second failure ends the bench.
                for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
                    ok = programTurn ? firstClick(watcher, o, o.clickProgram, {}, o.server, watchLog ? &log : nullptr, c)
                                     : firstClick(watcher, o, o.reference, referenceArgs, o.server,
                                                  watchLog ? &log : nullptr, c);
                    if (!ok) {
                        std::fprintf(stderr, "\ncorvane-bench: first click, %s: %s\n", programTurn ? "program" : "reference",
                                     c.error.c_str());
                        repeated.push_back(std::string(programTurn ? "program: " : "reference: ") + c.error);
                    }
                }
                if (!ok) {
                    ++failures;
                    continue;
                }
                if (g_trace)
                    std::fprintf(stderr, "  %s: window %dx%d, box mapped %.1f ms, drawn %.1f ms, server %.1f ms%s\n",
                                 programTurn ? "program" : "reference", c.clientWidth, c.clientHeight, c.boxMappedMs,
                                 c.boxPaintedMs, c.serverMs, c.wasIdle ? "" : " (not idle before the press)");
                if (i >= 0)
                    (programTurn ? programClicks : referenceClicks).push_back(c);
            }
            std::fprintf(stderr, "\rfirst-click runs: %d/%d", std::max(0, i + 1), o.runs);
        }
        std::fprintf(stderr, "\n");
        if (!programClicks.empty() && !referenceClicks.empty()
            && (programClicks[0].clientWidth != referenceClicks[0].clientWidth
                || programClicks[0].clientHeight != referenceClicks[0].clientHeight))
            std::fprintf(stderr, "corvane-bench: note: the windows differ in size (%dx%d against %dx%d)\n",
                         programClicks[0].clientWidth, programClicks[0].clientHeight, referenceClicks[0].clientWidth,
                         referenceClicks[0].clientHeight);
    }

    // Start-up and memory: program and floor side by side, alternating which goes first.
    std::vector<Launch> program, floor;
    for (int i = -o.warmup; i < o.runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool programTurn = ((i + 100) % 2 == 0) == (k == 0);
            Process p;
            Launch l;
            const bool started = programTurn ? watcher.start(p, l, o.program, o.programArgs, o.programEnv, o.timeoutMs)
                                             : watcher.start(p, l, o.floor, o.floorArgs, o.floorEnv, o.timeoutMs);
            if (started) {
                watcher.settleAndMeasure(p, l, o.settleMs);
                l.ok = watcher.close(p);
                if (!l.ok)
                    l.error = "the program did not end when its window was closed";
            } else {
                watcher.kill(p);
            }
            if (!l.ok) {
                std::fprintf(stderr, "\ncorvane-bench: %s: %s\n", programTurn ? "program" : "floor", l.error.c_str());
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
    const std::string loadAfter = loadAverage();

    const Stats pPaint = statsOf(program, [](const Launch &l) { return l.paintedMs; });
    const Stats fPaint = statsOf(floor, [](const Launch &l) { return l.paintedMs; });
    const Stats pMap = statsOf(program, [](const Launch &l) { return l.mappedMs; });
    const Stats fMap = statsOf(floor, [](const Launch &l) { return l.mappedMs; });
    const Stats pCpu = statsOf(program, [](const Launch &l) { return l.cpuMs; });
    const Stats fCpu = statsOf(floor, [](const Launch &l) { return l.cpuMs; });
    const Stats pHwm = statsOf(program, [](const Launch &l) { return double(l.hwmKb) / 1024.0; });
    const Stats fHwm = statsOf(floor, [](const Launch &l) { return double(l.hwmKb) / 1024.0; });
    const Stats pPss = statsOf(program, [](const Launch &l) { return double(l.pssKb) / 1024.0; });
    const Stats fPss = statsOf(floor, [](const Launch &l) { return double(l.pssKb) / 1024.0; });
    const long polled = std::count_if(program.begin(), program.end(), [](const Launch &l) { return l.polled; })
        + std::count_if(floor.begin(), floor.end(), [](const Launch &l) { return l.polled; });
    const Stats pBox = statsOf(programClicks, [](const Click &c) { return c.boxPaintedMs; });
    const Stats rBox = statsOf(referenceClicks, [](const Click &c) { return c.boxPaintedMs; });
    const Stats pBoxMap = statsOf(programClicks, [](const Click &c) { return c.boxMappedMs; });
    const Stats rBoxMap = statsOf(referenceClicks, [](const Click &c) { return c.boxMappedMs; });
    const Stats pServer = statsOf(programClicks, [](const Click &c) { return c.serverMs; });
    const Stats rServer = statsOf(referenceClicks, [](const Click &c) { return c.serverMs; });
    const Stats pFirst = statsOf(programClicks, [](const Click &c) { return c.firstWindowMs; });
    const long notIdle = std::count_if(programClicks.begin(), programClicks.end(), [](const Click &c) { return !c.wasIdle; })
        + std::count_if(referenceClicks.begin(), referenceClicks.end(), [](const Click &c) { return !c.wasIdle; });

    char date[64];
    const time_t t = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", gmtime(&t));
    utsname u{};
    uname(&u);
    const std::string qt = info.count("qt") ? info["qt"] : (std::getenv("BENCH_QT_VERSION") ? std::getenv("BENCH_QT_VERSION") : "?");
    std::printf("Figures of %s: %ld CPUs (nproc), %s, %s %s; Qt %s; X: Xvfb, window manager %s; %d runs of each "
                "after %d warm-up, medians.\n\n",
                date, sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(), u.sysname, u.release, qt.c_str(),
                watcher.windowManagerName().c_str(), o.runs, o.warmup);
    std::printf("Load (/proc/loadavg) before: %s; after: %s.", loadBefore.c_str(), loadAfter.c_str());
    if (const char *network = std::getenv("BENCH_NETWORK"))
        std::printf(" Network: %s.", network);
    std::printf("\n\n");
    std::printf("| measure | program | floor / reference | ratio | target |\n");
    std::printf("|---|---|---|---|---|\n");
    if (clicks && !programClicks.empty() && !referenceClicks.empty()) {
        headline("first click to outcome box drawn (fresh process, reference: minimal QNetworkAccessManager post)",
                 pBox, rBox, "ms", 1.1);
        headline("first click to outcome box mapped", pBoxMap, rBoxMap, "ms", 0);
        if (pServer.median > 0 && rServer.median > 0)
            headline("first click to the server's log of the stored request", pServer, rServer, "ms", 0);
    }
    headline("start to painted window (floor: plain Qt form, same controls)", pPaint, fPaint, "ms", 1.1);
    headline("CPU time until painted", pCpu, fCpu, "ms", 0);
    headline("peak resident memory (VmHWM)", pHwm, fHwm, "MiB", 1.15);

    std::printf("\nDetail (medians, min, max):\n\n| measure | median | min | max | unit |\n|---|---|---|---|---|\n");
    if (clicks && !programClicks.empty()) {
        detail("program: first click to outcome box drawn", pBox, "ms");
        detail("reference: first click to outcome box drawn", rBox, "ms");
        detail("program: first click to progress window mapped", pFirst, "ms");
        if (pServer.median > 0) {
            detail("program: first click to the server's log", pServer, "ms");
            detail("reference: first click to the server's log", rServer, "ms");
        }
    }
    detail("program: start to mapped window", pMap, "ms");
    detail("floor: start to mapped window", fMap, "ms");
    detail("program: start to painted window", pPaint, "ms");
    detail("floor: start to painted window", fPaint, "ms");
    detail("program: PSS after settling", pPss, "MiB");
    detail("floor: PSS after settling", fPss, "MiB");
    if (haveTrips) {
        detail("in-process, warm: press to outcome box (cmdRegister_Click(0))", stats(column(trips, "roundtrip_ms")), "ms", 2);
        detail("  of which progress drawing (UI thread)", stats(column(trips, "drawing_ms")), "ms", 2);
        detail("  of which the press handler", stats(column(trips, "click_ms")), "ms", 2);
        detail("  of which the save on the next turn, with the states it held", stats(column(trips, "save_ms")), "ms", 2);
        detail("in-process: transfer alone (no window), same body", stats(column(trips, "transfer_ms")), "ms", 2);
        detail("curl POST, same body (time_total)", stats(column(trips, "curl_ms")), "ms", 2);
        detail("in-process: longest UI stall (5 ms timer lateness)", stats(column(trips, "stall_ms")), "ms", 2);
    }
    std::printf("\nServer: %s on %s; body %zu bytes, the same bytes and Content-Type from both (checked).",
                o.serverKind.c_str(), o.server.c_str(), body.size());
    if (polled)
        std::printf(" %ld start-up paints found by the 25 ms fallback poll, not by DAMAGE.", polled);
    if (!repeated.empty()) {
        std::printf(" %zu first-click runs failed and were run again:", repeated.size());
        for (const std::string &why : repeated)
            std::printf(" %s;", why.c_str());
    }
    if (notIdle)
        std::printf(" %ld runs clicked after 3 s without the window falling idle.", notIdle);
    std::printf("\n");
    // Targets missed are news, not failures; only a benchmark that could not measure fails.
    return failures == 0 && (o.harness.empty() || haveTrips) ? 0 : 1;
}

#include "qt/waylanddialogs.h"

#include "gtk-shell-client-protocol.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// release (version 4) lets mutter forget a surface's mark; older versions can only drop the proxy.
constexpr std::uint32_t kShellVersion = 4;

struct ShellSearch
{
    wl_registry *registry = nullptr;
    gtk_shell1 *shell = nullptr;
    std::uint32_t version = 0;
};

void registryGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
                    std::uint32_t version)
{
    auto *search = static_cast<ShellSearch *>(data);
    if (search->shell || std::strcmp(interface, gtk_shell1_interface.name) != 0)
        return;
    search->version = std::min(version, kShellVersion);
    search->shell = static_cast<gtk_shell1 *>(wl_registry_bind(registry, name, &gtk_shell1_interface, search->version));
}

void registryGlobalRemove(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

// The shell's and the surfaces' events say nothing this program uses.
void shellCapabilities(void *, gtk_shell1 *, std::uint32_t) {}
const gtk_shell1_listener kShellListener = {shellCapabilities};
void surfaceConfigure(void *, gtk_surface1 *, wl_array *) {}
void surfaceConfigureEdges(void *, gtk_surface1 *, wl_array *) {}
const gtk_surface1_listener kSurfaceListener = {surfaceConfigure, surfaceConfigureEdges};

// The windows Qt makes xdg_toplevels of; menus and tips are popups, which need no mark.
bool isSecondaryToplevel(const QWindow *window)
{
    const Qt::WindowType type = window->type();
    return window->transientParent() && (type == Qt::Dialog || type == Qt::Tool || type == Qt::Window);
}

} // namespace

WaylandDialogs::WaylandDialogs()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    m_display = native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!m_display)
        return;

    // The globals are listed on a queue of our own, so the round trip dispatches none of Qt's events.
    wl_event_queue *queue = wl_display_create_queue(m_display);
    auto *display = static_cast<wl_display *>(wl_proxy_create_wrapper(m_display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(display), queue);
    ShellSearch search;
    search.registry = wl_display_get_registry(display);
    wl_registry_add_listener(search.registry, &kRegistryListener, &search);
    wl_display_roundtrip_queue(m_display, queue);
    wl_registry_destroy(search.registry);
    wl_proxy_wrapper_destroy(display);
    if (search.shell) {
        // From here on Qt's dispatch delivers the shell's events with its own.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(search.shell), nullptr);
        gtk_shell1_add_listener(search.shell, &kShellListener, nullptr);
        m_shell = search.shell;
        m_version = search.version;
        QGuiApplication::instance()->installEventFilter(this);
    }
    wl_event_queue_destroy(queue);
}

WaylandDialogs::~WaylandDialogs()
{
    if (!m_shell)
        return;
    QGuiApplication::instance()->removeEventFilter(this);
    while (!m_marks.empty())
        unmark(m_marks.begin()->first);
    gtk_shell1_destroy(m_shell);
    wl_display_flush(m_display);
}

bool WaylandDialogs::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    switch (event->type()) {
    case QEvent::Expose:
        // Qt makes the xdg_toplevel when the window is shown and draws its first frame when it is
        // exposed: the mark goes in between, so it is there when mutter places the window.
        if (isSecondaryToplevel(window) && window->isExposed() && !m_marks.count(window))
            mark(window);
        break;
    case QEvent::Hide:
        // Qt ends the surface of a hidden window; the next showing has a new one.
        unmark(window);
        break;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            unmark(window);
        break;
    default:
        break;
    }
    return false;
}

void WaylandDialogs::mark(QWindow *window)
{
    auto *surface = static_cast<wl_surface *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
    if (!surface)
        return;
    Mark &mark = m_marks[window];
    mark.surface = gtk_shell1_get_gtk_surface(m_shell, surface);
    gtk_surface1_add_listener(mark.surface, &kSurfaceListener, nullptr);
    gtk_surface1_set_modal(mark.surface);
    if (window->modality() == Qt::NonModal) {
        // mutter places the window when it first shows it, before it draws the frame that
        // answers this callback: after that the window is an ordinary one again.
        static const wl_callback_listener firstFrameListener = {
            [](void *data, wl_callback *callback, std::uint32_t) {
                auto *self = static_cast<WaylandDialogs *>(data);
                for (auto &[shown, mark] : self->m_marks) {
                    if (mark.firstFrame == callback) {
                        self->firstFrameShown(shown);
                        return;
                    }
                }
            }};
        mark.firstFrame = wl_surface_frame(surface);
        wl_callback_add_listener(mark.firstFrame, &firstFrameListener, this);
    }
    wl_display_flush(m_display);
}

void WaylandDialogs::firstFrameShown(QWindow *window)
{
    const auto found = m_marks.find(window);
    if (found == m_marks.end() || !found->second.firstFrame)
        return;
    wl_callback_destroy(found->second.firstFrame);
    found->second.firstFrame = nullptr;
    gtk_surface1_unset_modal(found->second.surface);
    wl_display_flush(m_display);
}

void WaylandDialogs::unmark(QWindow *window)
{
    const auto found = m_marks.find(window);
    if (found == m_marks.end())
        return;
    if (found->second.firstFrame)
        wl_callback_destroy(found->second.firstFrame);
    if (m_version >= 4)
        gtk_surface1_release(found->second.surface);
    else
        gtk_surface1_destroy(found->second.surface);
    m_marks.erase(found);
    wl_display_flush(m_display);
}

} // namespace corvane

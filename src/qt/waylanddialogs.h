#pragma once

#include <QObject>

#include <cstdint>
#include <map>

class QWindow;
struct gtk_shell1;
struct gtk_surface1;
struct wl_callback;
struct wl_display;

namespace corvane {

// GNOME's compositor places a secondary window over its parent only when the window is a dialog.
// Qt gives every secondary window its parent (xdg_toplevel.set_parent), which KWin and weston
// follow; mutter 43 learns that a Wayland window is a dialog only from GTK's gtk_shell1
// (gtk_surface1.set_modal; xdg_dialog_v1 comes with mutter 46), which Qt does not speak, so it put
// every box in the first free space it found (beside the main window, or the screen's top-left
// corner). Where the compositor offers gtk_shell1, this marks each secondary window a modal dialog
// before its first frame, the frame at which mutter places it. A window that is not modal (the
// progress window) is marked only until that frame is on the screen, so that mutter keeps the
// main window usable beside it. Elsewhere it does nothing.
class WaylandDialogs final : public QObject
{
public:
    // Looks for gtk_shell1 when the application runs on Wayland, and then watches its windows.
    WaylandDialogs();
    ~WaylandDialogs() override;
    Q_DISABLE_COPY_MOVE(WaylandDialogs)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Mark
    {
        gtk_surface1 *surface = nullptr;
        wl_callback *firstFrame = nullptr; // a window that is not modal, until its first frame shows
    };

    void mark(QWindow *window);
    void unmark(QWindow *window);
    void firstFrameShown(QWindow *window);

    wl_display *m_display = nullptr;
    gtk_shell1 *m_shell = nullptr;
    std::uint32_t m_version = 0;
    std::map<QWindow *, Mark> m_marks;
};

} // namespace corvane

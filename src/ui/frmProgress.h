#pragma once

#include <QFrame>
#include <QImage>
#include <QWidget>

class QLabel;
class QTimer;

namespace corvane {

namespace test {
class RegisterProbe;
}

// The box the bar is drawn in. Drawings accumulate: nothing is erased while the window lives.
class ProgressBox : public QFrame
{
    Q_OBJECT

public:
    explicit ProgressBox(QWidget *parent = nullptr);
    // Fills (0,0)-(f x outer width, outer height) in the box's own coordinates with pure blue.
    void drawProgress(double f);
    // The furthest drawing, in percent of the box's width.
    int percent() const { return m_percent; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_canvas;    // the inner area
    int m_percent = 0;
};

// The progress window: a status line and a growing bar, kept in front of the main window.
class frmProgress : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmProgress)

public:
    // Loading centres the window over `owner` and starts the on-top timer.
    explicit frmProgress(QWidget *owner);

    // Draws the bar to `fraction` of its width; drawings accumulate.
    void showStep(double fraction);
    void setStatus(const QString &text);
    // Raises the window over the main window, unless another window of the program is open.
    void bringToFront();
    // Ends the raising; the window is about to close.
    void stop();

private:
    friend class test::RegisterProbe;   // counts the raises
    bool otherWindowOpen() const;

    QLabel *lblStatus = nullptr;
    ProgressBox *picProgress = nullptr;
    QTimer *tmrOnTop = nullptr;
    int m_raises = 0;
};

} // namespace corvane

#pragma once

// What the tests see of the main window: its controls, found by the object names every control
// carries (as an accessibility tool or a user's script would find them), and, through this one
// named door, the run state it keeps and the handlers its events call.

#include "core/fields.h"
#include "net/internettransfer.h"
#include "ui/frmProgress.h"
#include "ui/frmRegister.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <array>

namespace corvane::test {

// A control of any of the program's windows by its object name; a missing one ends the test run.
template<class T>
T *named(const QObject *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("%s has no %s", qPrintable(window->objectName()), qPrintable(name));
    return found;
}

class RegisterProbe
{
public:
    explicit RegisterProbe(frmRegister &w) : window(w)
    {
        for (int i = 0; i < kFieldCount; ++i) {
            txtRegInfo[size_t(i)] = control<QLineEdit>(QStringLiteral("txtRegInfo%1").arg(i));
            lblText[size_t(i)] = control<QLabel>(QStringLiteral("lblText%1").arg(i));
        }
        for (int i = 0; i < 3; ++i) {
            cmdRegister[size_t(i)] = control<QPushButton>(QStringLiteral("cmdRegister%1").arg(i));
            lblHeader[size_t(i)] = control<QLabel>(QStringLiteral("lblHeader%1").arg(i));
        }
        for (int i = 0; i < 2; ++i)
            lblWhyRegister[size_t(i)] = control<QLabel>(QStringLiteral("lblWhyRegister%1").arg(i));
        for (int i = 1; i <= 4; ++i)
            lblSurvey[size_t(i)] = control<QLabel>(QStringLiteral("lblSurvey%1").arg(i));
    }

    frmRegister &window;

    // Controls, in the window's groups: one name and an index per control.
    std::array<QLineEdit *, kFieldCount> txtRegInfo{};
    std::array<QLabel *, kFieldCount> lblText{};
    std::array<QPushButton *, 3> cmdRegister{};
    std::array<QLabel *, 2> lblWhyRegister{};
    std::array<QLabel *, 3> lblHeader{};
    std::array<QLabel *, 5> lblSurvey{};     // elements 1 to 4
    QPlainTextEdit *const txtApp = control<QPlainTextEdit>(QStringLiteral("txtApp"));
    QComboBox *const cboSoftware = control<QComboBox>(QStringLiteral("cboSoftware"));
    QComboBox *const cboWinVer = control<QComboBox>(QStringLiteral("cboWinVer"));
    QComboBox *const cboHMIVer = control<QComboBox>(QStringLiteral("cboHMIVer"));
    QComboBox *const cboPLC = control<QComboBox>(QStringLiteral("cboPLC"));
    QPushButton *const cmdAbout = control<QPushButton>(QStringLiteral("cmdAbout"));
    QPushButton *const cmdPrivacy = control<QPushButton>(QStringLiteral("cmdPrivacy"));
    QLabel *const lblDebugMode = control<QLabel>(QStringLiteral("lblDebugMode"));
    QLabel *const lblSize = control<QLabel>(QStringLiteral("lblSize"));
    QLabel *const lblSoftware = control<QLabel>(QStringLiteral("lblSoftware0"));
    QWidget *const picScroll = control<QWidget>(QStringLiteral("picScroll"));
    QWidget *const picRegister = control<QWidget>(QStringLiteral("picRegister"));
    QScrollBar *const vscRegister = control<QScrollBar>(QStringLiteral("vscRegister"));
    InternetTransfer *const netRegister = control<InternetTransfer>(QStringLiteral("netRegister"));

    // Run state.
    bool DebugMode() const { return window.DebugMode; }
    bool RegFormLoaded() const { return window.RegFormLoaded; }
    QString InstallPath() const { return window.InstallPath; }
    QString SerialNum() const { return window.SerialNum; }
    QString SW_ID() const { return window.SW_ID; }
    QString SWVersion() const { return window.SWVersion; }
    QString SWName() const { return window.SWName; }
    QString Title() const { return window.Title; }
    QString userDataPath() const { return window.m_savedFile.path(); }
    frmProgress *progressWindow() const { return window.m_progress; }
    // How often the progress window has raised itself.
    static int raiseCount(const frmProgress *progress) { return progress->m_raises; }

    // The outer size in twips, as the layout counts it.
    int outerHeightTwips() const { return window.outerHeightTwips(); }
    int outerWidthTwips() const { return window.outerWidthTwips(); }
    void setOuterSizeTwips(int width, int height) { window.setOuterSizeTwips(width, height); }

    // Handlers, as the window's events call them.
    void cmdRegister_Click(int Index) { window.cmdRegister_Click(Index); }
    void cboSoftware_Click() { window.cboSoftware_Click(); }
    void txtRegInfo_KeyPress(int Index, int &KeyAscii) { window.txtRegInfo_KeyPress(Index, KeyAscii); }
    void netRegister_StateChanged(TransferState State) { window.netRegister_StateChanged(State); }
    void lblDebugMode_MouseMove(int Button, int Shift) { window.lblDebugMode_MouseMove(Button, Shift); }
    bool ValidateForm(int Index) { return window.ValidateForm(FinishButton(Index), window.readEntries()); }

private:
    template<class T>
    T *control(const QString &name) const
    {
        return named<T>(&window, name);
    }
};

} // namespace corvane::test

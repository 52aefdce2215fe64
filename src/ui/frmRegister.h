#pragma once

#include "core/record.h"
#include "platform/platform.h"
#include "ui/frmProgress.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

namespace corvane {

class InternetTransfer;
class frmProgress;
enum class FocusTarget;

// The registration window. Its controls hold the registration; its members the product identity
// and the run state.
class frmRegister : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmRegister)

public:
    struct Options
    {
        QString arguments;          // argv[1..] joined with single spaces
        QString programFolder;      // where user.dat lives when writable
        QString registrationHost;   // the server address as configured; judged at the press
        int transferTimeoutMs = 30000;
    };

    // Builds the window and runs start-up; the window is shown by the caller.
    frmRegister(const Platform &platform, Options options, QWidget *parent = nullptr);
    ~frmRegister() override;

    // Run state, as start-up and the handlers keep it.
    qint16 DebugMode = 0;
    qint16 RegFormLoaded = 0;
    QString InstallPath;
    QString SerialNum;
    QString SW_ID;
    QString SWVersion;
    QString SWName;
    QString Title;

    // Controls, indexed as designed.
    std::array<QLineEdit *, kFieldCount> txtRegInfo{};
    std::array<QLabel *, kFieldCount> lblText{};
    QPlainTextEdit *txtApp = nullptr;
    QComboBox *cboSoftware = nullptr;
    QComboBox *cboWinVer = nullptr;
    QComboBox *cboHMIVer = nullptr;
    QComboBox *cboPLC = nullptr;
    std::array<QPushButton *, 3> cmdRegister{};
    QPushButton *cmdAbout = nullptr;
    QPushButton *cmdPrivacy = nullptr;
    QLabel *lblDebugMode = nullptr;
    QLabel *lblSize = nullptr;
    std::array<QLabel *, 2> lblWhyRegister{};
    std::array<QLabel *, 3> lblHeader{};
    std::array<QLabel *, 5> lblSurvey{};     // elements 1 to 4
    QLabel *lblSoftware = nullptr;          // lblSoftware(0)
    QWidget *picScroll = nullptr;
    QWidget *picRegister = nullptr;
    QScrollBar *vscRegister = nullptr;
    InternetTransfer *netRegister = nullptr;

    QString userDataPath() const { return UserDataPath; }
    frmProgress *progressWindow() const { return m_progress; }
    // Outer window height in twips, as the layout sees it.
    int outerHeightTwips() const;
    int outerWidthTwips() const;
    // Sets the outer size in twips (the frame is taken off for the client area).
    void setOuterSizeTwips(int width, int height);

    // Handlers, as the controls call them.
    void cmdRegister_Click(int Index);
    void cboSoftware_Click();
    void txtRegInfo_KeyPress(int Index, int &KeyAscii);
    void netRegister_StateChanged(int State);
    void lblDebugMode_MouseMove(int Button, int Shift);
    void cmdAbout_Click();
    void cmdPrivacy_Click();
    bool ValidateForm(int Index);

    void FillSoftwareList();
    void FillOSList();
    void FillModelList();
    void FillPLCList();

signals:
    // The program ends: after Print, Later, a successful registration, or closing the window.
    void programEnded();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void Form_Load();
    void Form_Resize();
    void Form_Activate();
    void vscRegister_Change(int value);
    void scrollOnFocus(FocusTarget target);
    void setControllerQuestionVisible(bool visible);
    bool SaveRegistration(int Index);
    void printFaxableForm();
    void registerViaInternet();
    void registerLater();
    void closeProgress();
    void endProgram();
    void showError(const QString &sentence, const QString &reason);
    void adoptFrame();
    int keyAsciiFor(const QKeyEvent *event) const;

    Platform m_platform;
    Options m_options;
    QString UserDataPath;
    qint16 ScreenHeight = 0;
    int m_requestedOuterHeight = 0;
    QSize m_frame;              // outer minus client, in pixels
    bool m_frameAdopted = false;
    bool m_activatedOnce = false;
    bool m_ending = false;
    QPointer<frmProgress> m_progress;
    int m_scrollMaximum = 0;
};

} // namespace corvane

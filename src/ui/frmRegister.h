#pragma once

#include "core/fields.h"
#include "core/registration.h"
#include "core/savedlocation.h"
#include "core/savedstore.h"
#include "net/internettransfer.h"
#include "platform/platform.h"
#include "rules/finishbuttons.h"
#include "ui/frmProgress.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QComboBox;
class QInputMethodEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTimer;

namespace corvane {

namespace test {
class RegisterProbe;
}

class frmProgress;
class frmProxyLogin;
enum class FocusTarget;

// The registration window. Its controls hold the registration; its members the product identity
// and the run state.
//
// The handlers carry the names of the controls and events they serve (cmdRegister_Click(int Index)):
// the form was laid out with control arrays, where a group shares one name and an index, and its
// one handler receives the index of the control that fired.
class frmRegister : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmRegister)

public:
    struct Options
    {
        QString arguments;          // argv[1..] joined with single spaces
        QString programFolder;      // where user.dat lives for a private, portable copy
        QStringList systemFolders = defaultSystemFolders();  // a copy inside one of these is installed
        QString registrationHost;   // the server address as configured; judged at the press
        int transferTimeoutMs = InternetTransfer::kDefaultTimeoutMs;
    };

    // Builds the window and runs start-up; the window is shown by the caller.
    frmRegister(const Platform &platform, Options options, QWidget *parent = nullptr);
    ~frmRegister() override;

Q_SIGNALS:
    // The program ends: after Print, Later, a successful registration, or closing the window.
    void programEnded();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The tests' one door to the run state and the handlers (tests/support/registerprobe.h); the
    // controls they find by their object names.
    friend class test::RegisterProbe;

    // Run state, as start-up and the handlers keep it.
    bool DebugMode = false;
    bool RegFormLoaded = false;
    QString InstallPath;
    QString SerialNum;
    QString SW_ID;
    QString SWVersion;
    QString SWName;
    QString Title;

    // Controls, grouped as the form's control arrays.
    PerField<QLineEdit *> txtRegInfo{};
    PerField<QLabel *> lblText{};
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

    // Outer window size in twips as the layout sees it: the client area with the nominal
    // frame (kNominalFrame) around it, whatever frame the window manager draws.
    int outerHeightTwips() const;
    int outerWidthTwips() const;
    // Sets the outer size in twips (the nominal frame is taken off for the client area).
    void setOuterSizeTwips(int width, int height);

    // Handlers, as the controls call them.
    void cmdRegister_Click(int Index);
    void cboSoftware_Click();
    void txtRegInfo_KeyPress(int Index, int &KeyAscii);
    void netRegister_StateChanged(TransferState State);
    void netRegister_ProxyLoginRequired(const QString &proxy, const QString &realm, bool refused);
    void lblDebugMode_MouseMove(int Button, int Shift);
    void cmdAbout_Click();
    void cmdPrivacy_Click();
    bool ValidateForm(FinishButton button, const Registration &entries);

    void FillSoftwareList();
    void FillOSList();
    void FillModelList();
    void FillPLCList();

    void buildControls();
    void buildTopLines();
    void buildPanel();
    void buildFields();
    void buildLists();
    void buildApplicationText();
    void buildBottom();
    void buildTabOrder();
    void Form_Load();
    void Form_Resize();
    void Form_Activate();
    void vscRegister_Change(int value);
    void scrollOnFocus(FocusTarget target);
    void setControllerQuestionVisible(bool visible);
    Registration readEntries() const;
    bool SaveRegistration(FinishButton button, const Registration &entries);
    void printFaxableForm(const Registration &entries);
    void registerViaInternet(Registration entries);
    void saveAfterRequest();     // the entries of the last Internet press, if not saved yet
    void registerLater(const Registration &entries);
    void closeProgress();
    void endProgram();
    // A beep, then the message in a box titled with the title, information icon and OK.
    void inform(const QString &message);
    void showError(const QString &sentence, const QString &reason);
    int fieldIndexOf(const QObject *object) const;    // -1: not one of txtRegInfo
    void gotFocus(QObject *watched, int field);
    bool keyPressed(QObject *watched, int field, QKeyEvent *key);
    int keyAsciiFor(const QKeyEvent *event) const;
    bool filterCommit(int Index, QInputMethodEvent *event);
    void refuseKey(int Index);
    void placeOnScreen();

    Platform m_platform;
    Options m_options;
    // UserDataPath: user.dat, found by start-up and its folder held for the rest of the run.
    SavedFile m_savedFile;
    qint16 ScreenHeight = 0;
    bool m_inCommit = false;        // judging an input method's commit, character by character
    bool m_commitRefused = false;
    bool m_activatedOnce = false;
    bool m_ending = false;
    QPointer<frmProgress> m_progress;
    // The entries of an Internet press are saved on the next turn of the event loop, after the
    // network's own events of that turn: a connection that is up at once has sent the request by
    // then, and the save's flush to disk does not hold it back. Another finish button or closing
    // the window saves them first. Until the save is done (its failure box closed included), the
    // transfer's states wait, so the outcome (and the end of the program after a success) never
    // buries that box.
    std::optional<Registration> m_entriesToSave;
    QTimer *m_saveTimer = nullptr;
    bool m_savingAfterExecute = false;
    QList<TransferState> m_heldStates;
    // The proxy login dialog while it is open, and the user name last given in it: this run only,
    // never saved. The password is not kept.
    QPointer<frmProxyLogin> m_proxyLogin;
    QString m_proxyUser;
    int m_scrollMaximum = 0;
};

} // namespace corvane

#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

// Asks for the login a proxy wants when the proxy setting holds none, or after the proxy refused
// the one given. Opened with open(): the transfer that asked keeps running its event handling.
// What is typed goes to the receiver of loginGiven and nowhere else; the password field is
// emptied as the dialog closes.
class frmProxyLogin : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmProxyLogin)

public:
    // `proxy` is host:port and `realm` the proxy's own words (either may be anything the network
    // sent); `refused`: the proxy turned down the last login. `user` is put in the user name field.
    frmProxyLogin(QWidget *owner, const QString &proxy, const QString &realm, bool refused,
                  const QString &user = QString());

    void done(int result) override;

Q_SIGNALS:
    // Sent once, after the dialog has closed: OK with the login as typed, or anything else.
    void loginGiven(const QString &user, const QString &password);
    void loginCancelled();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showTexts();

    QString m_proxy;
    QString m_realm;
    bool m_refused = false;
    bool m_answered = false;

    QLabel *lblMessage = nullptr;
    QLabel *lblRealm = nullptr;
    QLabel *lblUser = nullptr;
    QLabel *lblPassword = nullptr;
    QLineEdit *txtUser = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
};

} // namespace corvane

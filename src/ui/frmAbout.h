#pragma once

#include <QDialog>
#include <array>

class QLabel;
class QPushButton;

namespace corvane {

// Names the program and its version, with the maker's logo and copyright notice.
class frmAbout : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmAbout)

public:
    explicit frmAbout(QWidget *owner);

    // The logo, 101 x 97 pixels in 16 colours, drawn for this program.
    static QImage logo();

private:
    std::array<QLabel *, 2> lblAbout{};
    std::array<QLabel *, 2> lblCopyright{};
    QLabel *imgLogo = nullptr;
    QPushButton *cmdOK = nullptr;
    QWidget *m_owner;
};

// How the registration data are used.
class frmPrivacy : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmPrivacy)

public:
    explicit frmPrivacy(QWidget *owner);

private:
    QLabel *lblPrivacy = nullptr;
    QPushButton *cmdOK = nullptr;
    QWidget *m_owner;
};

} // namespace corvane

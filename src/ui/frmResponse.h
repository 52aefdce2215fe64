#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollBar;

namespace corvane {

class Clipboard;

// Shows the registration server's raw reply, scrollable, with Copy and Close.
class frmResponse : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmResponse)

public:
    frmResponse(QWidget *owner, Clipboard *clipboard);

    // Sets the reply as the label's text and sizes the window, bars and buttons to it.
    void fitToReply(const QString &reply);
    // The window's outer size in twips as fitted.
    QSize fittedOuterSize() const { return m_fitted; }

protected:
    void setVisible(bool visible) override;

private:
    void cmdCopy_Click();

    QWidget *picResponse = nullptr;
    QLabel *lblResponse = nullptr;
    QScrollBar *vscResponse = nullptr;
    QScrollBar *hscResponse = nullptr;
    QPushButton *cmdClose = nullptr;
    QPushButton *cmdCopy = nullptr;
    bool m_centred = false;     // once per opening
    QWidget *m_owner;
    Clipboard *m_clipboard;
    QSize m_fitted;
};

} // namespace corvane

/*
 * Shows the server's reply in a dialog: a label sits inside a smaller child widget that clips it,
 * and two scroll bars slide the label behind that opening. The constructor builds the controls at
 * starting positions given in twips, then fitToReply puts in the text, measures it and rearranges
 * the window around it. The first showing centres the window over its owner, so fitToReply has to
 * run before that for the position to suit the final size.
 */
#include "ui/frmResponse.h"

#include "platform/clipboard.h"
#include "layout/twips.h"
#include "layout/layout.h"
#include "ui/windowhelpers.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace corvane {

frmResponse::frmResponse(QWidget *owner, Clipboard *clipboard)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_owner(owner)
    , m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("frmResponse"));
    setWindowTitle(QStringLiteral("Server Response"));
    setPalette(lightPalette());
    setFont(sansSerif(8.25));
    setFixedSize(px(6375), px(3465));

    picResponse = new QWidget(this);
    picResponse->setObjectName(QStringLiteral("picResponse"));
    picResponse->setGeometry(rectTwips(120, 120, 5775, 2175));

    lblResponse = plainLabel(QStringLiteral("Label1"), picResponse);
    lblResponse->setObjectName(QStringLiteral("lblResponse"));
    lblResponse->move(px(60), px(60));
    lblResponse->setFrameShape(QFrame::Box);
    // Without wrapping, a long line widens the label instead of adding height, which is what gives
    // the horizontal bar something to scroll.
    lblResponse->setWordWrap(false);
    setBackground(lblResponse, kLightGrey);
    lblResponse->adjustSize();

    vscResponse = new QScrollBar(Qt::Vertical, this);
    vscResponse->setObjectName(QStringLiteral("vscResponse"));
    vscResponse->setGeometry(rectTwips(6000, 120, 255, 2175));
    // Neither bar takes keyboard focus, so Tab moves between the two buttons only.
    vscResponse->setFocusPolicy(Qt::NoFocus);
    hscResponse = new QScrollBar(Qt::Horizontal, this);
    hscResponse->setObjectName(QStringLiteral("hscResponse"));
    hscResponse->setGeometry(rectTwips(120, 2400, 5775, 255));
    hscResponse->setFocusPolicy(Qt::NoFocus);
    for (QScrollBar *bar : {vscResponse, hscResponse}) {
        bar->setRange(0, 32767);
        bar->setSingleStep(100);
        bar->setPageStep(100);
    }
    // The first scroll event puts the label on the 120 - value rule.
    connect(vscResponse, &QScrollBar::valueChanged, this, [this](int value) { lblResponse->move(lblResponse->x(), px(120 - value)); });
    // The label starts at 60, and value 0 emits nothing until the bar has moved: a first step to
    // 100 puts it at 20, and going back to 0 puts it at 120.
    connect(hscResponse, &QScrollBar::valueChanged, this, [this](int value) { lblResponse->move(px(120 - value), lblResponse->y()); });

    cmdClose = new QPushButton(QStringLiteral("C&lose"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(rectTwips(120, 2880, 1215, 495));
    cmdCopy = new QPushButton(QStringLiteral("&Copy"), this);
    cmdCopy->setObjectName(QStringLiteral("cmdCopy"));
    cmdCopy->setGeometry(rectTwips(5040, 2880, 1215, 495));
    for (QPushButton *button : {cmdClose, cmdCopy})
        button->setAutoDefault(true);
    cmdClose->setDefault(true);
    setTabOrder(cmdClose, cmdCopy);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCopy, &QPushButton::clicked, this, &frmResponse::cmdCopy_Click);
}

void frmResponse::fitToReply(const QString &reply)
{
    lblResponse->setText(reply);
    // The frame goes before the label is measured, so its width does not count towards the size of
    // the text.
    lblResponse->setFrameShape(QFrame::NoFrame);
    lblResponse->adjustSize();
    const ResponseFit fit = fitResponse(twipsFromPx(lblResponse->width()), twipsFromPx(lblResponse->height()));
    // A negative maximum means no new limit, and the bar keeps the range it already had. Lowering
    // the maximum below the current value makes Qt clamp the value, which also moves the label
    // through the connection above.
    if (fit.verticalMaximum >= 0)
        vscResponse->setMaximum(fit.verticalMaximum);
    if (fit.horizontalMaximum >= 0)
        hscResponse->setMaximum(fit.horizontalMaximum);
    vscResponse->setVisible(fit.verticalBar);
    hscResponse->setVisible(fit.horizontalBar);
    cmdClose->move(cmdClose->x(), px(fit.closeTop));
    cmdCopy->move(px(fit.copyLeft), px(fit.closeTop));
    m_fitted = QSize(fit.windowWidth, fit.windowHeight);
    setFixedOuterSize(this, fit.windowWidth, fit.windowHeight);
}

void frmResponse::cmdCopy_Click()
{
    m_clipboard->clear();
    // Takes the label's whole text, including what is scrolled out of view.
    m_clipboard->setText(lblResponse->text());
}

void frmResponse::setVisible(bool visible)
{
    // Centred once per opening, with the size it was fitted to: first with the main window's
    // frame standing in for its own, again once its own is known.
    if (visible && !m_centred && m_owner) {
        QWidget *owner = m_owner;
        placeWindow(this, [owner](const QSize &outer) { return centredOver(owner, outer); }, frameEstimate(owner));
        m_centred = true;
    }
    QDialog::setVisible(visible);
}

} // namespace corvane

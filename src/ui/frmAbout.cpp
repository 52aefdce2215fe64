#include "ui/frmAbout.h"

#include "layout/twips.h"
#include "ui/windowhelpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace corvane {

namespace {

constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

QPushButton *okButton(QDialog *dialog)
{
    auto *button = new QPushButton(QStringLiteral("&OK"), dialog);
    button->setObjectName(QStringLiteral("cmdOK"));
    button->setAutoDefault(true);
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    return button;
}

} // namespace

frmAbout::frmAbout(QWidget *owner)
    : QDialog(owner, kDialogFlags)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About..."));
    setPalette(lightPalette());
    setBackground(this, Qt::white);
    setFont(sansSerif(8.25));
    setFixedSize(px(4230), px(2295));

    lblAbout[0] = plainLabel(QStringLiteral("Software Registration"), this);
    lblAbout[0]->setGeometry(rectTwips(120, 0, 3975, 495));
    lblAbout[0]->setFont(sansSerif(18, true));
    lblAbout[1] = plainLabel(QStringLiteral("Version"), this);
    lblAbout[1]->setGeometry(rectTwips(240, 420, 3735, 495));
    lblAbout[1]->setFont(sansSerif(13.5, true));
    for (QLabel *label : lblAbout) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setTextColour(label, kDarkBlue);
    }

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(rectTwips(60, 780, 1575, 1455));
    imgLogo->setScaledContents(true);
    imgLogo->setPixmap(QPixmap::fromImage(logo()));

    lblCopyright[0] = plainLabel(QString(), this);
    lblCopyright[0]->setGeometry(rectTwips(1860, 780, 2415, 375));
    lblCopyright[1] = plainLabel(QStringLiteral("Corvane, Inc."), this);
    lblCopyright[1]->setGeometry(rectTwips(1860, 1080, 2295, 375));
    for (QLabel *label : lblCopyright) {
        label->setFont(sansSerif(12));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTextColour(label, Qt::black);
    }
    for (int i = 0; i < 2; ++i) {
        lblAbout[i]->setObjectName(QStringLiteral("lblAbout%1").arg(i));
        lblCopyright[i]->setObjectName(QStringLiteral("lblCopyright%1").arg(i));
    }

    cmdOK = okButton(this);
    cmdOK->setGeometry(rectTwips(2880, 1680, 1215, 495));

    // Loading places the window and fills the version line and the notice. The frame is placed
    // before the window is shown, with the main window's frame standing in for its own, and
    // again once its own is known.
    if (m_owner) {
        // Centred across the main window, hanging 420 below its top edge.
        QWidget *main = m_owner;
        placeWindow(
            this,
            [main](const QSize &outer) { return QPoint(centredOver(main, outer).x(), main->frameGeometry().y() + px(420)); },
            frameEstimate(main));
    }
    lblAbout[1]->setText(QStringLiteral("Version ") + QStringLiteral("2.00"));
    lblCopyright[0]->setText(QStringLiteral("Copyright \u00A9 2026"));
    cmdOK->setFocus();
}

QImage frmAbout::logo()
{
    // A stylised operator terminal: a dark bezel, a blue screen with a bar chart and a "C".
    QImage image(101, 97, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 64, 64));
    p.drawRoundedRect(4, 8, 93, 72, 8, 8);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(12, 16, 77, 50);
    p.setBrush(QColor(0, 255, 255));
    p.drawRect(20, 44, 8, 16);
    p.drawRect(32, 36, 8, 24);
    p.drawRect(44, 28, 8, 32);
    p.setPen(QPen(QColor(255, 255, 0), 6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(58, 24, 26, 30, 45 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(40, 80, 21, 8);
    p.drawRect(24, 88, 53, 6);
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(80, 70, 6, 6);
    p.end();
    // Keep to the 16 colours of the classic palette.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

frmPrivacy::frmPrivacy(QWidget *owner)
    : QDialog(owner, kDialogFlags)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("frmPrivacy"));
    setWindowTitle(QStringLiteral("Corvane' Privacy Policy"));
    setPalette(lightPalette());
    setBackground(this, Qt::white);
    setFont(sansSerif(8.25));
    setFixedSize(px(5310), px(1845));

    auto *fraPrivacy = new QGroupBox(QStringLiteral("Disclosure of Information"), this);
    fraPrivacy->setObjectName(QStringLiteral("fraPrivacy0"));
    fraPrivacy->setGeometry(rectTwips(120, 0, 5055, 1095));
    setBackground(fraPrivacy, Qt::white);
    // The title is drawn in the group box's text colour.
    setTextColour(fraPrivacy, kDarkBlue);

    lblPrivacy = plainLabel(QStringLiteral("The information you provide is for our own internal use only.  We will not "
                                           "sell, rent, lease, or otherwise disclose the information you provide to "
                                           "any third parties."),
                            fraPrivacy);
    lblPrivacy->setObjectName(QStringLiteral("lblPrivacy0"));
    lblPrivacy->setGeometry(rectTwips(120, 240, 4845, 735));
    lblPrivacy->setWordWrap(true);
    lblPrivacy->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblPrivacy->setFont(sansSerif(9.75));
    setTextColour(lblPrivacy, Qt::black);
    setBackground(lblPrivacy, Qt::white);

    cmdOK = okButton(this);
    cmdOK->setGeometry(rectTwips(2040, 1200, 975, 495));

    // Loading centres the window and places the button on the window's outer width (the
    // design's frame, so it sits where it was drawn under every window manager).
    if (m_owner) {
        QWidget *main = m_owner;
        placeWindow(this, [main](const QSize &outer) { return centredOver(main, outer); }, frameEstimate(main));
    }
    const double outerWidth = twipsFromPx(width()) + kNominalFrameWidthTwips;
    cmdOK->move(px((outerWidth - 975) / 2), cmdOK->y());
    cmdOK->setFocus();
}

} // namespace corvane

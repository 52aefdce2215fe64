#include "ui/frmRegister.h"

#include "core/identity.h"
#include "core/savedfile.h"
#include "core/savedstore.h"
#include "core/startup.h"
#include "core/title.h"
#include "layout/layout.h"
#include "layout/twips.h"
#include "net/failures.h"
#include "net/internettransfer.h"
#include "net/reply.h"
#include "net/requestbody.h"
#include "net/serveraddress.h"
#include "print/faxpage.h"
#include "print/printsequence.h"
#include "rules/finishbuttons.h"
#include "rules/keyfilter.h"
#include "rules/picklists.h"
#include "rules/validation.h"
#include "ui/accessibility.h"
#include "ui/frmAbout.h"
#include "ui/frmProgress.h"
#include "ui/frmProxyLogin.h"
#include "ui/frmResponse.h"
#include "ui/windowhelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QValidator>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

const QString kRequiredDescription = QStringLiteral("Required");

// A one-line field never holds a line break. Qt's line edit shows one as a blank but keeps it, so
// a pasted, dropped or committed address would be sent and saved with lines the field never
// showed: each CR LF, CR, LF or other line separator becomes one blank, the caret kept in place.
class OneLineValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        const auto isBreak = [](QChar c) {
            return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85)
                || c == QChar(QChar::LineSeparator) || c == QChar(QChar::ParagraphSeparator);
        };
        if (std::none_of(input.cbegin(), input.cend(), isBreak))
            return Acceptable;
        QString joined;
        joined.reserve(input.size());
        int newPos = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c == u'\r' && i + 1 < input.size() && input.at(i + 1) == u'\n') {
                joined += u' ';
                if (i + 1 < pos)
                    --newPos;
                ++i;
                continue;
            }
            joined += isBreak(c) ? QChar(u' ') : c;
        }
        input = joined;
        pos = newPos;
        return Acceptable;
    }
};

struct FieldRow
{
    int top;
    int labelLeft;
    int fieldLeft;
    int fieldWidth;
};

// Rows of the fourteen fields on the content panel, by index.
constexpr std::array<FieldRow, kFieldCount> kFieldRows = {{
    {240, 495, 1305, 5055},   {600, 60, 1305, 5055},    {960, 630, 1305, 5055},   {1320, 540, 1305, 5055},
    {1680, 945, 1305, 5055},  {2040, 120, 1305, 1455},  {2040, 2985, 4185, 2175}, {2400, 645, 1305, 1455},
    {2400, 3150, 4185, 2175}, {2760, 735, 1305, 1455},  {2760, 3850, 4185, 2175}, {3360, 3360, 4200, 2175},
    {3720, 120, 1305, 1590},  {3720, 2895, 4185, 2175},
}};

constexpr int kLabelGap = 60;       // between a caption's right edge and its field
constexpr int kFieldHeight = 285;
constexpr int kListHeight = 315;

const QString kSaveFailure = QStringLiteral("An error occurred while saving the Registration information.");
const QString kPrintFailure = QStringLiteral("An error occurred while printing the Registration form.");

QComboBox *pickList(QWidget *parent, const char *name, int left, int top, int width)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    list->setGeometry(rectTwips(left, top, width, kListHeight));
    // No focus from the wheel: an unfocused list passes the wheel to the form.
    list->setFocusPolicy(Qt::StrongFocus);
    keepLightPopup(list);
    return list;
}

// A caption standing right-aligned against its field, `width` wide ending kLabelGap before it.
QLabel *caption(QWidget *parent, const QString &text, int left, int top, int fieldLeft, int height = kFieldHeight)
{
    QLabel *label = plainLabel(text, parent);
    label->setGeometry(rectTwips(left, top, fieldLeft - kLabelGap - left, height));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QString selectedText(const QComboBox *list)
{
    return list->currentIndex() < 0 ? QString() : list->currentText();
}

// An empty list counts as standing at its first row, as its filling left it.
int listPosition(const QComboBox *list)
{
    return list->count() == 0 ? 0 : list->currentIndex();
}

void setListIndex(QComboBox *list, int position)
{
    // A position the list does not have is ignored; -1 selects nothing.
    if (position >= -1 && position < list->count())
        list->setCurrentIndex(position);
}

// The buttons and modifier keys of a mouse report as bit masks.
enum ButtonMask { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
enum ShiftMask { kShiftKey = 1, kCtrlKey = 2, kAltKey = 4 };

// The hidden gesture that switches diagnostic mode: moving over the hot spot with exactly the
// right button down and exactly Ctrl+Alt held.
constexpr int kGestureButtons = kRightButton;
constexpr int kGestureKeys = kCtrlKey | kAltKey;

int mouseButtons(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? kLeftButton : 0) | (buttons & Qt::RightButton ? kRightButton : 0)
        | (buttons & Qt::MiddleButton ? kMiddleButton : 0);
}

int shiftKeys(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? kShiftKey : 0) | (modifiers & Qt::ControlModifier ? kCtrlKey : 0)
        | (modifiers & Qt::AltModifier ? kAltKey : 0);
}

// Each consumer's part of the form's entries.
void setTabStop(QWidget *widget, bool tabStop)
{
    widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace

frmRegister::frmRegister(const Platform &platform, Options options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_platform(platform)
    , m_options(std::move(options))
{
    installAccessibility();
    m_platform.dialogs->setOwner(this);
    // A timer, not a posted call: posted calls run before the turn's socket events.
    m_saveTimer = new QTimer(this);
    m_saveTimer->setObjectName(QStringLiteral("tmrSave"));
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(0);
    connect(m_saveTimer, &QTimer::timeout, this, &frmRegister::saveAfterRequest);
    buildControls();
    Form_Load();
}

frmRegister::~frmRegister() = default;

void frmRegister::buildControls()
{
    setObjectName(QStringLiteral("frmRegister"));
    setWindowTitle(QStringLiteral("Register Corvane'"));
    setWindowIcon(applicationIcon());
    // First, so that every control's own colours are set on these.
    setPalette(lightPalette());
    setFont(sansSerif(8.25));
    resize(px(7200), px(5970));
    setMinimumSize(clientSizeForOuter(kMinWindowWidth, kMinWindowHeight));

    // Top to bottom: the top lines, the panel that the fields and lists go into, the bottom.
    buildTopLines();
    buildPanel();
    buildFields();
    buildLists();
    buildApplicationText();
    buildBottom();
    buildTabOrder();

    netRegister = new InternetTransfer(this);
    netRegister->setObjectName(QStringLiteral("netRegister"));
    netRegister->setTimeout(m_options.transferTimeoutMs);
    connect(netRegister, &InternetTransfer::StateChanged, this, &frmRegister::netRegister_StateChanged);
    connect(netRegister, &InternetTransfer::ProxyLoginRequired, this, &frmRegister::netRegister_ProxyLoginRequired);
}

void frmRegister::buildTopLines()
{
    for (int i = 0; i < 2; ++i) {
        static const char *const texts[] = {"Please register your software.",
                                            "Registration entitles you to Free technical support."};
        lblWhyRegister[i] = plainLabel(QString::fromLatin1(texts[i]), this);
        lblWhyRegister[i]->setObjectName(QStringLiteral("lblWhyRegister%1").arg(i));
        lblWhyRegister[i]->setGeometry(rectTwips(120, i * 240, 6495, 255));
        lblWhyRegister[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        lblWhyRegister[i]->setWordWrap(true);
        lblWhyRegister[i]->setFont(sansSerif(9.75, true));
        setTextColour(lblWhyRegister[i], kDarkBlue);
    }
}

void frmRegister::buildPanel()
{
    picScroll = new QWidget(this);
    picScroll->setObjectName(QStringLiteral("picScroll"));
    picScroll->setGeometry(rectTwips(120, kViewportTop, 6615, 4215));
    picScroll->setFocusPolicy(Qt::TabFocus);
    picScroll->setAccessibleName(QStringLiteral("Registration form"));
    picRegister = new QWidget(picScroll);
    picRegister->setObjectName(QStringLiteral("picRegister"));
    picRegister->setGeometry(rectTwips(0, 0, 6495, kContentHeight));

    vscRegister = new QScrollBar(Qt::Vertical, this);
    vscRegister->setObjectName(QStringLiteral("vscRegister"));
    vscRegister->setGeometry(rectTwips(6840, kViewportTop, 255, 4215));
    vscRegister->setSingleStep(kScrollStep);
    vscRegister->setPageStep(kScrollStep);
    vscRegister->setFocusPolicy(Qt::TabFocus);
    vscRegister->setAccessibleName(QStringLiteral("Scroll the form"));
    connect(vscRegister, &QScrollBar::valueChanged, this, &frmRegister::vscRegister_Change);
}

// The three headings and the fourteen text fields with their captions.
void frmRegister::buildFields()
{
    static const char *const headings[] = {
        "Contact Information (Required)", "Software Information (Required)",
        "Optional Information.  This data will help us meet your needs in the future."};
    static const int headingTops[] = {0, 3120, 4140};
    for (int i = 0; i < 3; ++i) {
        lblHeader[i] = plainLabel(QString::fromLatin1(headings[i]), picRegister);
        lblHeader[i]->setObjectName(QStringLiteral("lblHeader%1").arg(i));
        lblHeader[i]->setFont(sansSerif(8.25, true));
        setTextColour(lblHeader[i], kPurple);
        lblHeader[i]->adjustSize();
        lblHeader[i]->move(px(60), px(headingTops[i]));
    }

    const FieldTexts &captions = fieldCaptions();
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldRow &row = kFieldRows[size_t(i)];
        auto *box = new QLineEdit(picRegister);
        box->setObjectName(QStringLiteral("txtRegInfo%1").arg(i));
        box->setGeometry(rectTwips(row.fieldLeft, row.top, row.fieldWidth, kFieldHeight));
        box->setMaxLength(fieldLimit(i));
        box->setValidator(new OneLineValidator(box));
        box->setAccessibleName(captions[size_t(i)]);
        // Heard as required where the registration demands it. (Qt 6.4 puts no required state on
        // the accessibility bus; the description is what screen readers speak.)
        if (fieldRequired(Field(i), FinishButton::Internet))
            box->setAccessibleDescription(kRequiredDescription);
        box->installEventFilter(this);
        txtRegInfo[size_t(i)] = box;

        QLabel *label = plainLabel(captions[size_t(i)], picRegister);
        label->setObjectName(QStringLiteral("lblText%1").arg(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (i <= int(Field::Fax)) {
            // These captions size themselves to their text and stand against their field.
            const int width = label->sizeHint().width();
            label->setGeometry(px(row.fieldLeft - kLabelGap) - width, px(row.top), width, px(kFieldHeight));
        } else {
            label->setGeometry(rectTwips(row.labelLeft, row.top, row.fieldLeft - kLabelGap - row.labelLeft, kFieldHeight));
            label->setWordWrap(true);
        }
        label->setBuddy(box);
        lblText[size_t(i)] = label;
    }
}

// The product list and the three survey lists with their captions.
void frmRegister::buildLists()
{
    lblSoftware = caption(picRegister, QStringLiteral("Software"), 120, 3360, 1305);
    lblSoftware->setObjectName(QStringLiteral("lblSoftware0"));
    lblSoftware->setWordWrap(true);
    cboSoftware = pickList(picRegister, "cboSoftware", 1305, 3360, 1590);
    cboSoftware->setAccessibleName(QStringLiteral("Software"));
    cboSoftware->setAccessibleDescription(kRequiredDescription);
    lblSoftware->setBuddy(cboSoftware);
    // Every change of the selection is a pick; re-picking the selected row is none.
    connect(cboSoftware, &QComboBox::currentIndexChanged, this, [this](int) { cboSoftware_Click(); });
    cboSoftware->installEventFilter(this);

    lblSurvey[1] = caption(picRegister, QStringLiteral("Operating System"), 480, 4400, 1320, 420);
    lblSurvey[2] = caption(picRegister, QStringLiteral("GL Model"), 3120, 4460, 4200);
    lblSurvey[3] = caption(picRegister, QStringLiteral("PLC / Controller"), 360, 4880, 1320, 420);
    lblSurvey[4] = plainLabel(
        QStringLiteral("Please tell us a little about your application.  You may use up to 250 characters."),
        picRegister);
    lblSurvey[4]->setGeometry(rectTwips(240, 5400, 6135, 255));
    for (int i : {1, 3, 4})
        lblSurvey[size_t(i)]->setAlignment(Qt::AlignCenter);
    for (int i = 1; i <= 4; ++i) {
        lblSurvey[size_t(i)]->setObjectName(QStringLiteral("lblSurvey%1").arg(i));
        lblSurvey[size_t(i)]->setWordWrap(true);
    }

    cboWinVer = pickList(picRegister, "cboWinVer", 1320, 4460, 1695);
    cboWinVer->setAccessibleName(QStringLiteral("Operating System"));
    cboHMIVer = pickList(picRegister, "cboHMIVer", 4200, 4460, 1455);
    cboHMIVer->setAccessibleName(QStringLiteral("GL Model"));
    cboPLC = pickList(picRegister, "cboPLC", 1320, 4920, 4335);
    cboPLC->setAccessibleName(QStringLiteral("PLC / Controller"));
    for (QComboBox *list : {cboWinVer, cboHMIVer, cboPLC})
        list->installEventFilter(this);
    lblSurvey[1]->setBuddy(cboWinVer);
    lblSurvey[2]->setBuddy(cboHMIVer);
    lblSurvey[3]->setBuddy(cboPLC);
}

void frmRegister::buildApplicationText()
{
    txtApp = new QPlainTextEdit(picRegister);
    txtApp->setObjectName(QStringLiteral("txtApp"));
    txtApp->setGeometry(rectTwips(240, 5640, 6135, 735));
    txtApp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtApp->setTabChangesFocus(true);
    txtApp->setAccessibleName(QStringLiteral("Application description"));
    lblSurvey[4]->setBuddy(txtApp);
    txtApp->installEventFilter(this);
    // At most 250 characters, whatever way they arrive: the excess just before the caret goes.
    connect(txtApp, &QPlainTextEdit::textChanged, this, [this] {
        const int length = int(txtApp->toPlainText().size());
        const int excess = length - kAppLimit;
        if (excess <= 0)
            return;
        int end = txtApp->textCursor().position();
        if (end < excess)
            end = length;
        const QString text = txtApp->toPlainText();
        int start = end - excess;
        if (start > 0 && text.at(start - 1).isHighSurrogate() && text.at(start).isLowSurrogate())
            --start; // never half a character
        QTextCursor cut(txtApp->document());
        cut.setPosition(start);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    });
}

// Below the panel: "?", privacy, the diagnostic hot spot, the finish buttons and the size label.
void frmRegister::buildBottom()
{
    cmdAbout = new QPushButton(QStringLiteral("?"), this);
    cmdAbout->setObjectName(QStringLiteral("cmdAbout"));
    cmdAbout->setGeometry(rectTwips(120, 4920, 495, 375));
    cmdAbout->setFont(sansSerif(9.75, true));
    cmdAbout->setAccessibleName(QStringLiteral("About"));
    connect(cmdAbout, &QPushButton::clicked, this, &frmRegister::cmdAbout_Click);

    cmdPrivacy = new QPushButton(QStringLiteral("Corvane Respects Your &Privacy!"), this);
    cmdPrivacy->setObjectName(QStringLiteral("cmdPrivacy"));
    cmdPrivacy->setGeometry(rectTwips(1920, 5040, 3015, 375));
    connect(cmdPrivacy, &QPushButton::clicked, this, &frmRegister::cmdPrivacy_Click);
    for (QPushButton *button : {cmdAbout, cmdPrivacy}) {
        button->setFocusPolicy(Qt::ClickFocus);
        button->setAutoDefault(true);
    }

    lblDebugMode = plainLabel(QStringLiteral("lblDebugMode"), this);
    lblDebugMode->setObjectName(QStringLiteral("lblDebugMode"));
    lblDebugMode->setGeometry(rectTwips(5880, 5040, 855, 495));
    lblDebugMode->setAlignment(Qt::AlignCenter);
    lblDebugMode->setFrameShape(QFrame::Box);
    setTextColour(lblDebugMode, kDarkBlue);
    // Invisible until diagnostic mode is on (which a message box says): nothing to announce.
    hideFromScreenReaders(lblDebugMode);
    lblDebugMode->setMouseTracking(true);
    lblDebugMode->installEventFilter(this);

    static const char *const finishCaptions[] = {"Register via &Internet", "Print &Faxable Form", "Register &Later"};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(QString::fromLatin1(finishCaptions[i]), this);
        button->setObjectName(QStringLiteral("cmdRegister%1").arg(i));
        button->setGeometry(rectTwips(120 + i * 2400, 5520, 1815, 375));
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, i] { cmdRegister_Click(i); });
        cmdRegister[size_t(i)] = button;
    }
    cmdRegister[0]->setDefault(true);

    lblSize = plainLabel(QString(), this);
    lblSize->setObjectName(QStringLiteral("lblSize"));
    lblSize->setGeometry(rectTwips(6360, 240, 735, 255));
    lblSize->hide();
}

// The fields, the lists, the application text, the finish buttons, then the panel.
void frmRegister::buildTabOrder()
{
    QList<QWidget *> order;
    for (int i = 0; i <= int(Field::Fax); ++i)
        order.append(txtRegInfo[size_t(i)]);
    order << cboSoftware << txtRegInfo[Field::Version] << txtRegInfo[Field::SerialNumber] << txtRegInfo[Field::PurchasedFrom] << cboWinVer << cboHMIVer << cboPLC
          << txtApp << cmdRegister[0] << cmdRegister[1] << cmdRegister[2] << picScroll << vscRegister;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Not a tab stop until start-up decides.
    setTabStop(txtRegInfo[Field::SerialNumber], false);
}

void frmRegister::Form_Load()
{
    lblDebugMode->setFrameShape(QFrame::NoFrame);
    lblDebugMode->setText(QString());
    RegFormLoaded = false;

    m_savedFile = SavedFile::find(m_options.programFolder, m_options.systemFolders);

    StartupInput input;
    input.arguments = m_options.arguments;
    input.queryVolumeLabel = [this](QChar letter) { return m_platform.volumeLabels->label(letter); };
    input.readSavedFile = [this]() { return m_savedFile.read(); };
    const QSize screenTwips = m_platform.screen->sizeTwips();
    input.screenHeightTwips = screenTwips.height();
    input.twipsPerPixelY = m_platform.screen->twipsPerPixelY();
    const StartupResult r = resolveStartup(input);

    DebugMode = r.DebugMode;
    InstallPath = r.InstallPath;
    SW_ID = r.SW_ID;
    SWVersion = r.SWVersion;
    SerialNum = r.SerialNum;
    ScreenHeight = qint16(r.ScreenHeight);
    for (const StartupMessage &m : r.messages)
        m_platform.dialogs->messageBox(m.text, m.title, m.informationIcon ? Dialogs::Icon::Information : Dialogs::Icon::None,
                                       Dialogs::Buttons::Ok);

    setOuterSizeTwips(kMinWindowWidth, r.windowHeight);
    Form_Resize();
    for (int i = 0; i < kFieldCount; ++i)
        txtRegInfo[size_t(i)]->setText(r.fields[size_t(i)]);
    txtApp->setPlainText(r.app);
    SWName = r.SWName;

    placeOnScreen();
    setWindowTitle(r.caption);

    FillSoftwareList();
    FillOSList();
    FillModelList();
    FillPLCList();
    setListIndex(cboSoftware, r.softwarePosition); // a pick, which does nothing before the form is loaded
    setListIndex(cboWinVer, r.osPosition);
    setListIndex(cboHMIVer, r.modelPosition);
    setListIndex(cboPLC, r.plcPosition);

    setTabStop(cboSoftware, r.softwareTabStop);
    setTabStop(txtRegInfo[Field::Version], r.versionTabStop);
    setTabStop(txtRegInfo[Field::SerialNumber], r.serialTabStop);

    Title = r.Title;
    txtRegInfo[Field::FullName]->setFocus();
    RegFormLoaded = true;
}

int frmRegister::outerHeightTwips() const
{
    return twipsFromPx(height()) + kNominalFrameHeightTwips;
}

int frmRegister::outerWidthTwips() const
{
    return twipsFromPx(width()) + kNominalFrameWidthTwips;
}

void frmRegister::setOuterSizeTwips(int width, int height)
{
    resize(clientSizeForOuter(width, height));
}

void frmRegister::placeOnScreen()
{
    // Centred on the screen by the real outer size; placed again once the frame is known.
    const QSize screenTwips = m_platform.screen->sizeTwips();
    placeWindow(
        this,
        [screenTwips](const QSize &outer) {
            const QPointF at = centredTwips(QRectF(QPointF(), QSizeF(screenTwips)),
                                            QSizeF(twipsFromPx(outer.width()), twipsFromPx(outer.height())));
            return QPoint(px(at.x()), px(at.y()));
        },
        kNominalFrame, true);
}

bool frmRegister::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (!m_activatedOnce) {
            m_activatedOnce = true;
            Form_Activate();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void frmRegister::Form_Activate()
{
    if (!txtRegInfo[Field::FullName]->text().isEmpty())
        cmdRegister[0]->setFocus(Qt::OtherFocusReason);
}

void frmRegister::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmRegister::Form_Resize()
{
    const RegisterLayout l = registerLayout(outerWidthTwips(), outerHeightTwips());
    picScroll->resize(picScroll->width(), px(l.viewportHeight));
    vscRegister->setVisible(l.scrollBarVisible);
    vscRegister->resize(vscRegister->width(), px(l.viewportHeight));
    // The position is limited to the new range, which moves the panel; a negative maximum leaves
    // only 0, the bar's one legal value.
    const int position = limitScrollPosition(vscRegister->value(), l.scrollMaximum);
    vscRegister->setRange(0, std::max(0, l.scrollMaximum));
    vscRegister->setValue(position);
    m_scrollMaximum = l.scrollMaximum;
    cmdPrivacy->move(cmdPrivacy->x(), px(l.privacyTop));
    for (QPushButton *button : cmdRegister)
        button->move(button->x(), px(l.finishTop));
    cmdAbout->move(cmdAbout->x(), px(l.privacyTop));
    lblDebugMode->move(lblDebugMode->x(), px(l.debugLabelTop));
    lblSize->setText(QString::number(l.windowHeight));
}

void frmRegister::wheelEvent(QWheelEvent *event)
{
    // The wheel anywhere over the form moves the panel as it would over the scroll bar.
    QApplication::sendEvent(vscRegister, event);
}

void frmRegister::vscRegister_Change(int value)
{
    picRegister->move(0, px(-value));
}

void frmRegister::scrollOnFocus(FocusTarget target)
{
    const int position = autoScrollPosition(target, outerHeightTwips(), -vscRegister->value(), m_scrollMaximum);
    if (position >= 0)
        vscRegister->setValue(position);
}

bool frmRegister::eventFilter(QObject *watched, QEvent *event)
{
    const int field = fieldIndexOf(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        gotFocus(watched, field);
        return false;
    case QEvent::Wheel: {
        auto *list = qobject_cast<QComboBox *>(watched);
        if (list && !list->hasFocus()) {
            // Only the user's choice changes a list: without the focus, the wheel scrolls the form.
            QApplication::sendEvent(vscRegister, event);
            return true;
        }
        return false;
    }
    case QEvent::InputMethod:
        return field >= 0 && filterCommit(field, static_cast<QInputMethodEvent *>(event));
    case QEvent::KeyPress:
        return keyPressed(watched, field, static_cast<QKeyEvent *>(event));
    case QEvent::MouseMove:
        if (watched == lblDebugMode) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            lblDebugMode_MouseMove(mouseButtons(mouse->buttons()), shiftKeys(mouse->modifiers()));
        }
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

int frmRegister::fieldIndexOf(const QObject *object) const
{
    const auto found = std::find(txtRegInfo.cbegin(), txtRegInfo.cend(), object);
    return found == txtRegInfo.cend() ? -1 : int(found - txtRegInfo.cbegin());
}

void frmRegister::gotFocus(QObject *watched, int field)
{
    if (field >= 0) {
        QLineEdit *box = txtRegInfo[size_t(field)];
        box->selectAll();
        // A click places the caret after the focus arrives; select once it has.
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
        scrollOnFocus(FocusTarget::TextField);
    } else if (watched == txtApp) {
        scrollOnFocus(FocusTarget::AppText);
        txtApp->selectAll();
        QTimer::singleShot(0, txtApp, &QPlainTextEdit::selectAll);
    } else if (watched == cboWinVer) {
        scrollOnFocus(FocusTarget::OsList);
    } else if (watched == cboHMIVer) {
        scrollOnFocus(FocusTarget::ModelList);
    } else if (watched == cboPLC) {
        scrollOnFocus(FocusTarget::ControllerList);
    }
}

bool frmRegister::keyPressed(QObject *watched, int field, QKeyEvent *key)
{
    // Alt is the key for commands: a combination no access key took types nothing, so a guessed
    // Alt+R cannot change an entry unseen. AltGr is not Alt: the layout's third level comes without
    // the Alt modifier and types as the layout says.
    const Qt::KeyboardModifiers held = key->modifiers();
    if ((held & Qt::AltModifier) && !(held & (Qt::ControlModifier | Qt::MetaModifier)) && (field >= 0 || watched == txtApp)
        && !key->text().isEmpty() && key->text().at(0).isPrint())
        return true;
    if (watched == txtApp && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Enter registers, as everywhere in the form; Ctrl+Enter starts a new line.
        if (key->modifiers() & Qt::ControlModifier)
            txtApp->textCursor().insertText(QStringLiteral("\n"));
        else
            cmdRegister[size_t(FinishButton::Internet)]->click();
        return true;
    }
    if (field < 0)
        return false;
    int KeyAscii = keyAsciiFor(key);
    if (KeyAscii < 0)
        return false;
    txtRegInfo_KeyPress(field, KeyAscii);
    return KeyAscii == 0;
}

bool frmRegister::filterCommit(int Index, QInputMethodEvent *event)
{
    // Dead keys and input methods commit text instead of typing keys: each character is judged
    // as if typed, the refused ones dropped with one beep for the whole commit.
    // Line breaks are blanks before the filter judges them, as in the field itself.
    int end = int(event->commitString().size());
    QString text = event->commitString();
    OneLineValidator(nullptr).validate(text, end);
    const bool joined = text != event->commitString();
    if (text.isEmpty())
        return false;
    QString accepted;
    m_inCommit = true;
    m_commitRefused = false;
    for (qsizetype k = 0; k < text.size();) {
        const bool pair = text.at(k).isHighSurrogate() && k + 1 < text.size() && text.at(k + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const char16_t c = text.at(k).unicode();
        // Characters beyond ASCII are above 126 in any 8-bit set.
        int KeyAscii = !pair && c < 127 ? int(c) : 255;
        txtRegInfo_KeyPress(Index, KeyAscii);
        if (KeyAscii != 0)
            accepted += text.mid(k, length);
        k += length;
    }
    m_inCommit = false;
    if (!m_commitRefused && !joined)
        return false;
    if (m_commitRefused)
        refuseKey(Index);
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    // Text the commit was to replace stays when nothing of the commit is taken.
    if (accepted.isEmpty())
        filtered.setCommitString(accepted);
    else
        filtered.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    QApplication::sendEvent(txtRegInfo[size_t(Index)], &filtered);
    return true;
}

int frmRegister::keyAsciiFor(const QKeyEvent *event) const
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        return kBackspace; // with Ctrl too: it deletes a word
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        // Keys, not characters: Shift+Insert, Ctrl+Insert and Shift+Delete among them, which
        // paste, copy and cut as the context menu does. Ctrl+C, X and V type 3, 24 and 22 below.
        return -1;
    default:
        break;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return event->key() - Qt::Key_A + 1;
    const QString text = event->text();
    if (text.isEmpty())
        return -1;
    const char16_t c = text.at(0).unicode();
    if (c == 127)
        return -1;
    // Characters beyond ASCII are above 126 in any 8-bit set.
    return c < 127 ? int(c) : 255;
}

void frmRegister::keyPressEvent(QKeyEvent *event)
{
    // The default button: Enter registers from anywhere a button does not take it itself.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        cmdRegister[0]->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmRegister::closeEvent(QCloseEvent *event)
{
    // Closing by the frame saves nothing of its own; an Internet press just before still saves.
    saveAfterRequest();
    if (m_proxyLogin) {
        // A login still asked for is refused; what the transfer reports after that has no
        // window left to be shown in.
        netRegister->disconnect(this);
        m_proxyLogin->reject();
    }
    closeProgress();
    QWidget::closeEvent(event);
    if (!m_ending) {
        m_ending = true;
        Q_EMIT programEnded();
    }
}

void frmRegister::endProgram()
{
    closeProgress();
    close();
}

void frmRegister::txtRegInfo_KeyPress(int Index, int &KeyAscii)
{
    if (!filterKey(Index, KeyAscii))
        return;
    if (m_inCommit)
        m_commitRefused = true; // one beep when the whole commit is judged
    else
        refuseKey(Index);
}

void frmRegister::refuseKey(int Index)
{
    m_platform.dialogs->beep();
    // Many desktops play no beep: say what the field takes.
    showHint(txtRegInfo[size_t(Index)], refusedKeyHint(Index));
}

// ---- lists ----

void frmRegister::FillSoftwareList()
{
    cboSoftware->addItems(softwareListEntries());
}

void frmRegister::FillOSList()
{
    cboWinVer->clear();
    cboWinVer->addItems(osListEntries(SW_ID));
    cboWinVer->setCurrentIndex(0);
}

void frmRegister::FillModelList()
{
    cboHMIVer->clear();
    cboHMIVer->addItems(modelListEntries(SW_ID));
    cboHMIVer->setCurrentIndex(0);
}

void frmRegister::FillPLCList()
{
    cboPLC->clear();
    const std::optional<QStringList> entries = controllerListEntries(SW_ID);
    if (entries) {
        cboPLC->addItems(*entries);
        setControllerQuestionVisible(true);
        cboPLC->setCurrentIndex(0);
    } else {
        setControllerQuestionVisible(false);
    }
}

void frmRegister::setControllerQuestionVisible(bool visible)
{
    lblSurvey[3]->setVisible(visible);
    cboPLC->setVisible(visible);
}

void frmRegister::cboSoftware_Click()
{
    if (!RegFormLoaded)
        return;
    const int row = cboSoftware->currentIndex();
    if (row == 0) {
        inform(QStringLiteral("Please select a Software product."));
    } else if (row > 0 && row <= int(productTable().size())) {
        const Product &product = productTable()[size_t(row - 1)];
        const bool hasControllers = controllerListEntries(product.code).has_value();
        setControllerQuestionVisible(hasControllers);
        SW_ID = product.code;
        FillModelList();
        // A product without controllers keeps the hidden list as it was.
        if (hasControllers)
            FillPLCList();
    }
    if (row > 0)
        SWName = cboSoftware->itemText(row);
}

// ---- finish buttons ----

void frmRegister::cmdRegister_Click(int Index)
{
    // The saves keep the order of the presses.
    saveAfterRequest();
    if (m_ending)
        return;
    switch (FinishButton(Index)) {
    case FinishButton::Internet:
        registerViaInternet(readEntries());
        break;
    case FinishButton::Print:
        printFaxableForm(readEntries());
        break;
    case FinishButton::Later:
        registerLater(readEntries());
        break;
    }
}

Registration frmRegister::readEntries() const
{
    Registration e;
    for (int i = 0; i < kFieldCount; ++i)
        e.fields[size_t(i)] = txtRegInfo[size_t(i)]->text();
    // The product list always holds its products: its row is its position.
    e.softwarePosition = cboSoftware->currentIndex();
    e.osPosition = listPosition(cboWinVer);
    e.modelPosition = listPosition(cboHMIVer);
    e.plcPosition = listPosition(cboPLC);
    e.windows = selectedText(cboWinVer);
    e.hmi = selectedText(cboHMIVer);
    e.plc = selectedText(cboPLC);
    e.app = txtApp->toPlainText();
    e.swName = SWName;
    e.swVersion = SWVersion;
    return e;
}

void frmRegister::inform(const QString &message)
{
    m_platform.dialogs->beep();
    m_platform.dialogs->messageBox(message, Title, Dialogs::Icon::Information, Dialogs::Buttons::Ok);
}

bool frmRegister::ValidateForm(FinishButton button, const Registration &entries)
{
    const std::optional<ValidationFailure> failure = validateForm(button, entries);
    if (!failure)
        return true;
    inform(failure->message);
    switch (failure->target) {
    case ValidationFailure::Target::Field:
        txtRegInfo[size_t(failure->fieldIndex)]->setFocus(Qt::OtherFocusReason);
        break;
    case ValidationFailure::Target::Software:
        cboSoftware->setFocus(Qt::OtherFocusReason);
        break;
    case ValidationFailure::Target::App:
        txtApp->setFocus(Qt::OtherFocusReason);
        break;
    }
    return false;
}

void frmRegister::registerLater(const Registration &entries)
{
    inform(QStringLiteral("Please use the 'Register' shortcut in the '") + entries.swName
           + QStringLiteral("' folder to register your software."));
    SaveRegistration(FinishButton::Later, entries);
}

bool frmRegister::SaveRegistration(FinishButton button, const Registration &entries)
{
    // The old file's attributes cannot stop the save: it is replaced whole, never written to. So a
    // printed page is never reported as a failed print; a save that fails says so as a save failure.
    QString reason;
    if (!m_savedFile.write(serializeSavedFile(entries), &reason)) {
        showError(kSaveFailure, reason);
        return false;
    }
    if (button == FinishButton::Print || button == FinishButton::Later)
        endProgram();
    return true;
}

void frmRegister::showError(const QString &sentence, const QString &reason)
{
    closeProgress();
    inform(sentence + QLatin1Char('\r') + reason);
}

void frmRegister::printFaxableForm(const Registration &entries)
{
    if (!ValidateForm(FinishButton::Print, entries))
        return;
    QString reason;
    bool printed = false;
    {
        std::unique_ptr<Printer> printer = m_platform.openPrinter ? m_platform.openPrinter() : nullptr;
        if (!printer)
            reason = QStringLiteral("No printer is available.");
        else
            printed = printFaxPage(*printer, faxPageLines(entries, m_platform.clock->now()), &reason);
    } // the printer goes here: an unfinished document is dropped, not queued
    if (!printed) {
        showError(kPrintFailure, reason);
        return;
    }
    closeProgress();
    SaveRegistration(FinishButton::Print, entries);
}

void frmRegister::registerViaInternet(Registration entries)
{
    if (!ValidateForm(FinishButton::Internet, entries))
        return;
    // An empty second address line and application text go as one blank, and stay so on the form.
    QString &address2 = entries.fields[Field::Address2];
    if (address2.isEmpty()) {
        address2 = QStringLiteral(" ");
        txtRegInfo[Field::Address2]->setText(address2);
    }
    if (entries.app.isEmpty()) {
        entries.app = QStringLiteral(" ");
        txtApp->setPlainText(entries.app);
    }
    const QByteArray body = encodeRequestBody(entries);

    if (DebugMode) {
        const Dialogs::Answer answer = m_platform.dialogs->messageBox(
            QLatin1Char('\'') + QString::fromLatin1(body) + QLatin1Char('\''), QStringLiteral("Data to be POSTed"),
            Dialogs::Icon::Information, Dialogs::Buttons::OkCancel);
        if (answer == Dialogs::Answer::Cancel)
            return;
    }

    const ServerAddress server = parseServerAddress(m_options.registrationHost);
    if (server.valid) {
        netRegister->Execute(registrationUrl(server), QStringLiteral("POST"), body,
                             QString::fromLatin1(kRequestHeader));
    } else {
        // No request and no other host: the failure message names the value.
        const FailureText failure = describeFailure({TransferFailure::InvalidRequest, {}, server.problem});
        inform(failureMessage(failure.code, failure.info));
    }
    m_savingAfterExecute = true;
    m_entriesToSave = std::move(entries);
    m_saveTimer->start();
}

void frmRegister::saveAfterRequest()
{
    if (!m_entriesToSave)
        return;
    m_saveTimer->stop();
    const Registration entries = *std::exchange(m_entriesToSave, std::nullopt);
    SaveRegistration(FinishButton::Internet, entries);
    m_savingAfterExecute = false;
    for (const TransferState state : std::exchange(m_heldStates, {}))
        netRegister_StateChanged(state);
}

// ---- transfer states ----

void frmRegister::netRegister_StateChanged(TransferState State)
{
    if (m_savingAfterExecute) {
        m_heldStates.append(State);
        return;
    }
    if (!m_progress) {
        m_progress = new frmProgress(this);
    }
    m_progress->show();
    m_progress->showStep(progressFraction(State));
    m_progress->bringToFront();

    if (isTransferStep(State)) {
        m_progress->setStatus(statusLine(State));
        return;
    }
    if (State == TransferState::Failed) {
        m_progress->setStatus(failureHeadline());
        const QString message = failureMessage(netRegister->ResponseCode(), netRegister->ResponseInfo());
        closeProgress();
        inform(message);
        return;
    }
    if (State != TransferState::ResponseCompleted)
        return;

    const QString reply = netRegister->GetChunk(1024);
    if (DebugMode) {
        closeProgress();
        frmResponse response(this, m_platform.clipboard);
        response.fitToReply(reply);
        response.setWindowTitle(QStringLiteral("Server responded with ") + QString::number(reply.size())
                                + QStringLiteral(" characters:"));
        response.exec();
        Form_Activate();
    }
    const ReplyOutcome outcome = judgeReply(reply);
    const OutcomeText text = outcomeText(outcome, txtRegInfo[Field::EmailAddress]->text());
    if (m_progress)
        m_progress->setStatus(text.status);
    inform(text.message);
    closeProgress();
    if (outcome == ReplyOutcome::Success)
        endProgram();
}

void frmRegister::netRegister_ProxyLoginRequired(const QString &proxy, const QString &realm, bool refused)
{
    // The transfer waits for the answer. The dialog is opened, not run: no event loop of its own
    // inside the transfer's signal.
    if (m_proxyLogin) {
        // A question asked again replaces the open one, which is no longer awaited.
        m_proxyLogin->disconnect(this);
        m_proxyLogin->close();
    }
    auto *dialog = new frmProxyLogin(this, proxy, realm, refused, m_proxyUser);
    m_proxyLogin = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &frmProxyLogin::loginGiven, this, [this](const QString &user, const QString &password) {
        m_proxyUser = user;
        netRegister->provideProxyLogin(user, password);
    });
    connect(dialog, &frmProxyLogin::loginCancelled, this, [this] { netRegister->cancelProxyLogin(); });
    dialog->open();
}

void frmRegister::closeProgress()
{
    if (m_progress) {
        m_progress->stop();
        m_progress->close();
        delete m_progress;
    }
}

// ---- About, privacy, diagnostic gesture ----

void frmRegister::cmdAbout_Click()
{
    {
        frmAbout about(this);
        about.exec();
    }
    Form_Activate();
}

void frmRegister::cmdPrivacy_Click()
{
    {
        frmPrivacy privacy(this);
        privacy.exec();
    }
    Form_Activate();
}

void frmRegister::lblDebugMode_MouseMove(int Button, int Shift)
{
    if (Button != kGestureButtons || Shift != kGestureKeys)
        return;
    const QString title = QString::fromLatin1(kApplicationTitle);
    if (DebugMode) {
        DebugMode = false;
        lblDebugMode->setText(QString());
        m_platform.dialogs->messageBox(QStringLiteral("Debug Mode is OFF."), title, Dialogs::Icon::None, Dialogs::Buttons::Ok);
    } else {
        DebugMode = true;
        lblDebugMode->setText(QStringLiteral("Debug On"));
        m_platform.dialogs->messageBox(QStringLiteral("Debug Mode is ON."), title, Dialogs::Icon::None, Dialogs::Buttons::Ok);
    }
}

} // namespace corvane

#include "ui/frmProxyLogin.h"

#include "layout/twips.h"
#include "ui/windowhelpers.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// The width the texts wrap at; the fields take what the captions leave of it.
constexpr int kTextWidthTwips = 5400;

const char *const kPasswordFieldProperty = "corvanePasswordField";

// Qt 6.4's line edit tells the accessibility bus every character typed into it, a password
// field's too (object:text-changed:insert carries the character). The AT-SPI bridge drops text
// events of a control without a text interface: so the password field has none. It is still heard
// as a password field, by its name, with a masked value.
class PasswordFieldAccessible final : public QAccessibleWidget
{
public:
    explicit PasswordFieldAccessible(QLineEdit *field)
        : QAccessibleWidget(field, QAccessible::EditableText)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.passwordEdit = true;
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString(static_cast<const QLineEdit *>(widget())->text().size(), QLatin1Char('*'));
        return QAccessibleWidget::text(type);
    }
};

QAccessibleInterface *passwordFieldInterface(const QString &, QObject *object)
{
    auto *field = qobject_cast<QLineEdit *>(object);
    if (field && field->property(kPasswordFieldProperty).toBool())
        return new PasswordFieldAccessible(field);
    return nullptr;
}

// Text from the network shown as plain text on one line: control and format characters (line
// breaks, direction overrides) become blanks.
QString printable(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
        shown += c.isPrint() ? c : QChar(u' ');
    return shown.simplified();
}

// A run without blanks wider than `width` cannot be wrapped: its middle goes.
QString fitWords(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (metrics.horizontalAdvance(word) > width)
            word = metrics.elidedText(word, Qt::ElideMiddle, width);
    }
    return words.join(QLatin1Char(' '));
}

QLabel *caption(const QString &text, QLineEdit *field, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(field);
    // Heard by the caption, without the access key's mark.
    field->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    return label;
}

} // namespace

frmProxyLogin::frmProxyLogin(QWidget *owner, const QString &proxy, const QString &realm, bool refused,
                             const QString &user)
    : QDialog(owner, kDialogFlags)
    , m_proxy(printable(proxy))
    , m_realm(printable(realm))
    , m_refused(refused)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(passwordFieldInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("frmProxyLogin"));
    setWindowTitle(QStringLiteral("Proxy login"));
    setPalette(lightPalette());
    setFont(sansSerif(8.25));

    lblMessage = plainLabel(QString(), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblRealm = plainLabel(QString(), this);
    lblRealm->setObjectName(QStringLiteral("lblRealm"));
    lblRealm->setVisible(!m_realm.isEmpty());
    for (QLabel *label : {lblMessage, lblRealm}) {
        label->setWordWrap(true);
        label->setFixedWidth(px(kTextWidthTwips));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    txtUser = new QLineEdit(this);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    txtUser->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    txtUser->setText(user);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setProperty(kPasswordFieldProperty, true);
    // Masked, and with it no copy, no drag, no undo of what was typed, no input method's memory.
    txtPassword->setEchoMode(QLineEdit::Password);
    // An interface made while the field was being built (its creation is announced to an active
    // bus) would be Qt's own.
    if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(txtPassword);
        known && !dynamic_cast<PasswordFieldAccessible *>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    lblUser = caption(QStringLiteral("&User name:"), txtUser, this);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    lblPassword = caption(QStringLiteral("&Password:"), txtPassword, this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(cmdOK, QDialogButtonBox::AcceptRole);
    buttons->addButton(cmdCancel, QDialogButtonBox::RejectRole);
    cmdOK->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A login without a user name is none.
    const auto userGiven = [this] { cmdOK->setEnabled(!txtUser->text().isEmpty()); };
    connect(txtUser, &QLineEdit::textChanged, this, userGiven);
    userGiven();

    auto *fields = new QGridLayout;
    fields->addWidget(lblUser, 0, 0);
    fields->addWidget(txtUser, 0, 1);
    fields->addWidget(lblPassword, 1, 0);
    fields->addWidget(txtPassword, 1, 1);
    fields->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(px(180), px(180), px(180), px(180));
    layout->setSpacing(px(120));
    layout->addWidget(lblMessage);
    layout->addWidget(lblRealm);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    setTabOrder(txtUser, txtPassword);
    setTabOrder(txtPassword, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    showTexts();
    layout->activate();

    // Centred over the main window, placed again once its own frame is known.
    if (owner) {
        QWidget *main = owner->window();
        placeWindow(this, [main](const QSize &outer) { return centredOver(main, outer); }, frameEstimate(main));
    }
    txtUser->setFocus();
    txtUser->selectAll();
}

void frmProxyLogin::showTexts()
{
    const int width = px(kTextWidthTwips);
    const QString proxy = fitWords(m_proxy, QFontMetrics(lblMessage->font()), width);
    const QString message = m_refused
        ? QStringLiteral("The proxy server %1 did not accept the user name and password. Please try again.").arg(proxy)
        : QStringLiteral("The proxy server %1 asks for a login.").arg(proxy);
    lblMessage->setText(message);
    lblRealm->setText(fitWords(QStringLiteral("Realm: ") + m_realm, QFontMetrics(lblRealm->font()), width));
    setAccessibleDescription(m_realm.isEmpty() ? message : message + QLatin1Char(' ') + lblRealm->text());
}

void frmProxyLogin::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Long words were cut to the width in the old font.
    if (event->type() == QEvent::FontChange && lblMessage)
        showTexts();
}

void frmProxyLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Over the progress window, which a late raise of its own might otherwise put above it.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
}

void frmProxyLogin::done(int result)
{
    if (m_answered) {
        QDialog::done(result);
        return;
    }
    m_answered = true;
    const QString user = txtUser->text();
    const QString password = txtPassword->text();
    // setText, unlike clear(), also drops the field's undo history.
    txtPassword->setText(QString());
    QDialog::done(result);
    if (result == QDialog::Accepted)
        Q_EMIT loginGiven(user, password);
    else
        Q_EMIT loginCancelled();
}

} // namespace corvane

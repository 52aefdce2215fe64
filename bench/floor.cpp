// The floor for start-up time and memory: what the toolkit needs to show a form like the
// registration window. The same application set-up as main() (names, desktop file name, window
// icon) and one window of the same size holding the same controls: 14 line edits with their 14
// captions, 4 drop-down lists, a multi-line text box, 3 headings and 2 top lines, the survey and
// product captions, 5 buttons, a scroll bar and the two panels, in the same fonts and places. It
// reads no file, fills no list from rules and starts no network or printing code: what the
// program costs beyond this is its own.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

namespace {

// Places are in twips, 15 to a pixel, as the registration window's are.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont sansSerif(double points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QLabel *label(const char *text, QWidget *parent, QRect where, bool wrap = false)
{
    auto *l = new QLabel(QString::fromLatin1(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(where);
    l->setWordWrap(wrap);
    return l;
}

QComboBox *list(QWidget *parent, QRect where, int rows)
{
    auto *l = new QComboBox(parent);
    l->addItem(QStringLiteral("{Choose One}"));
    for (int i = 1; i < rows; ++i)
        l->addItem(QStringLiteral("Entry %1").arg(i));
    l->setGeometry(where);
    return l;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-bench-floor"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.bench-floor"));
    QIcon icon;
    for (const char *size : {"16", "32", "48"})
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/corvane-register-%1.png").arg(QLatin1String(size)), "PNG"));
    QApplication::setWindowIcon(icon);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Register Corvane' Lumora-10"));
    window.setFont(sansSerif(8.25));
    // The registration window's client area on a screen 600 pixels high or more.
    window.resize(480, 545);

    for (int i = 0; i < 2; ++i) {
        static const char *const texts[] = {"Please register your software.",
                                            "Registration entitles you to Free technical support."};
        QLabel *l = label(texts[i], &window, twips(120, i * 240, 6495, 255), true);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setFont(sansSerif(9.75, true));
    }

    auto *viewport = new QWidget(&window);
    viewport->setGeometry(twips(120, 600, 6615, 6520));
    auto *panel = new QWidget(viewport);
    panel->setGeometry(twips(0, 0, 6495, 6500));
    auto *scrollBar = new QScrollBar(Qt::Vertical, &window);
    scrollBar->setGeometry(twips(6840, 600, 255, 6520));
    scrollBar->hide();  // the form fits: the registration window hides its bar too

    static const char *const headings[] = {"Contact Information (Required)", "Software Information (Required)",
                                           "Optional Information.  This data will help us meet your needs in the future."};
    static const int headingTops[] = {0, 3120, 4140};
    for (int i = 0; i < 3; ++i) {
        QLabel *l = label(headings[i], panel, QRect());
        l->setFont(sansSerif(8.25, true));
        l->adjustSize();
        l->move(4, headingTops[i] / 15);
    }

    struct Row
    {
        const char *caption;
        int top, labelLeft, fieldLeft, fieldWidth;
    };
    static const Row rows[14] = {
        {"Full Name", 240, 495, 1305, 5055},      {"Company Name", 600, 60, 1305, 5055},
        {"Address", 960, 630, 1305, 5055},        {"Address2", 1320, 540, 1305, 5055},
        {"City", 1680, 945, 1305, 5055},          {"State/Province", 2040, 120, 1305, 1455},
        {"Zip/Postal Code", 2040, 2985, 4185, 2175}, {"Country", 2400, 645, 1305, 1455},
        {"Email Address", 2400, 3150, 4185, 2175}, {"Phone", 2760, 735, 1305, 1455},
        {"Fax", 2760, 3850, 4185, 2175},          {"Version", 3360, 3360, 4200, 2175},
        {"Serial Number", 3720, 120, 1305, 1590}, {"Purchased From", 3720, 2895, 4185, 2175},
    };
    for (const Row &r : rows) {
        auto *box = new QLineEdit(panel);
        box->setGeometry(twips(r.fieldLeft, r.top, r.fieldWidth, 285));
        QLabel *l = label(r.caption, panel, twips(r.labelLeft, r.top, r.fieldLeft - 60 - r.labelLeft, 285), true);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(box);
    }

    label("Software", panel, twips(120, 3360, 1125, 285), true)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    list(panel, twips(1305, 3360, 1590, 315), 6);
    label("Operating System", panel, twips(480, 4400, 780, 420), true)->setAlignment(Qt::AlignCenter);
    list(panel, twips(1320, 4460, 1695, 315), 8);
    label("GL Model", panel, twips(3120, 4460, 1020, 285), true)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    list(panel, twips(4200, 4460, 1455, 315), 8);
    label("PLC / Controller", panel, twips(360, 4880, 900, 420), true)->setAlignment(Qt::AlignCenter);
    list(panel, twips(1320, 4920, 4335, 315), 24);
    label("Please tell us a little about your application.  You may use up to 250 characters.", panel,
          twips(240, 5400, 6135, 255), true)
        ->setAlignment(Qt::AlignCenter);
    auto *application = new QPlainTextEdit(panel);
    application->setGeometry(twips(240, 5640, 6135, 735));
    application->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // Below the panel, where the registration window puts them on this window height.
    auto *about = new QPushButton(QStringLiteral("?"), &window);
    about->setGeometry(twips(120, 7240, 495, 375));
    about->setFont(sansSerif(9.75, true));
    auto *privacy = new QPushButton(QStringLiteral("Corvane Respects Your &Privacy!"), &window);
    privacy->setGeometry(twips(1920, 7240, 3015, 375));
    label("", &window, twips(5880, 7255, 855, 495));
    static const char *const finish[] = {"Register via &Internet", "Print &Faxable Form", "Register &Later"};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(QString::fromLatin1(finish[i]), &window);
        button->setGeometry(twips(120 + i * 2400, 7735, 1815, 375));
        button->setDefault(i == 0);
    }
    label("", &window, twips(6360, 240, 735, 255))->hide();

    window.show();
    return app.exec();
}

// The floor for start-up time and memory: the least a Qt Widgets program shows, one window with
// one label, the size of the registration window, with the same application setup as main().
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-bench-floor"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bench floor"));
    window.resize(480, 398);
    auto *label = new QLabel(QStringLiteral("Please register your software."), &window);
    label->move(8, 8);
    label->adjustSize();
    window.show();
    return app.exec();
}

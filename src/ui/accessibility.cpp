#include "ui/accessibility.h"

#include "ui/frmProgress.h"
#include "ui/frmRegister.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QSignalBlocker>

namespace corvane {

namespace {

const char *const kHiddenProperty = "corvaneHiddenFromScreenReaders";

bool hidden(const QObject *object)
{
    return object->property(kHiddenProperty).toBool();
}

const QString kClosedPopupNotCurrent = QStringLiteral("closedPopupNotCurrent");

// A list's drop-down leaves its entry current when it closes, and Qt reports a current entry as
// focused: each list opened once would go on claiming the focus beside the real one. The entry
// stays selected; the drop-down makes it current again when it opens.
class ClosedPopupNotCurrent final : public QObject
{
public:
    explicit ClosedPopupNotCurrent(QComboBox *list)
        : QObject(list->view()->window())
        , m_list(list)
    {
        setObjectName(kClosedPopupNotCurrent);
        parent()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Once the closing is over: a key that closes the drop-down picks its current entry
        // after the drop-down has hidden.
        if (event->type() == QEvent::Hide)
            QMetaObject::invokeMethod(this, &ClosedPopupNotCurrent::forgetCurrent, Qt::QueuedConnection);
        return false;
    }

private:
    void forgetCurrent()
    {
        QAbstractItemView *view = m_list->view();
        QItemSelectionModel *selection = view->selectionModel();
        if (view->isVisible() || !selection)
            return;
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        // An entry highlighted but not taken stays selected; the list's own entry is the selected
        // one, so that assistive tools see what it shows and its "Toggle" picks the others. Quietly:
        // this is no pick (see PickThroughSelection).
        const QSignalBlocker quiet(selection);
        const QModelIndex shown =
            m_list->model()->index(m_list->currentIndex(), m_list->modelColumn(), m_list->rootModelIndex());
        if (shown.isValid())
            selection->select(shown, QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
    }

    QComboBox *m_list;
};

const QString kPickThroughSelection = QStringLiteral("pickThroughSelection");

// Assistive tools pick a list's entry with the entry's "Toggle" action, which Qt carries out as a
// selection in the drop-down's view alone: the list never heard of it. Keys and the mouse make an
// entry current and selected in one step; a selection that no change of the current entry follows
// came from outside, and is taken as a click on that entry.
class PickThroughSelection final : public QObject
{
public:
    explicit PickThroughSelection(QComboBox *list)
        : QObject(list->view())
        , m_list(list)
    {
        setObjectName(kPickThroughSelection);
        QItemSelectionModel *selection = list->view()->selectionModel();
        connect(selection, &QItemSelectionModel::selectionChanged, this,
                [this](const QItemSelection &selected, const QItemSelection &) {
                    const QModelIndexList indexes = selected.indexes();
                    m_candidate = indexes.size() == 1 ? QPersistentModelIndex(indexes.first()) : QPersistentModelIndex();
                    if (m_candidate.isValid())
                        QMetaObject::invokeMethod(this, &PickThroughSelection::pick, Qt::QueuedConnection);
                });
        // Within the same call as the selection, for keys and the mouse.
        connect(selection, &QItemSelectionModel::currentChanged, this, [this] { m_candidate = QPersistentModelIndex(); });
    }

private:
    void pick()
    {
        if (!m_candidate.isValid() || m_candidate.parent() != m_list->rootModelIndex())
            return;
        const int row = m_candidate.row();
        m_candidate = QPersistentModelIndex();
        // As a click does: the drop-down closes, the entry is taken, the list reports it activated.
        if (m_list->view()->isVisible())
            m_list->hidePopup();
        if (row == m_list->currentIndex())
            return;
        m_list->setCurrentIndex(row);
        emit m_list->activated(row);
        emit m_list->textActivated(m_list->itemText(row));
    }

    QComboBox *m_list;
    QPersistentModelIndex m_candidate;
};

// A list as a screen reader should hear it: its caption as its name, the chosen entry as its
// value. Qt's own interface on Linux names a list by its current text, so a caption set with
// setAccessibleName never reaches the bus. The value is also its (read-only) text: the AT-SPI
// bridge carries no value text otherwise, and screen readers read a list's text as its value.
class ListAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ListAccessible(QComboBox *list)
        : QAccessibleWidget(list, QAccessible::ComboBox)
    {
        // Made with the list's interface: what is current in a drop-down, and a pick through the
        // bus, matter only to what reads the interfaces. The drop-down is a window of its own; it
        // lives as long as the list.
        QWidget *popup = list->view()->window();
        if (popup != list->window() && !popup->findChild<QObject *>(kClosedPopupNotCurrent, Qt::FindDirectChildrenOnly))
            new ClosedPopupNotCurrent(list);
        if (!list->view()->findChild<QObject *>(kPickThroughSelection, Qt::FindDirectChildrenOnly))
            new PickThroughSelection(list);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return list()->isEditable() ? 2 : 1; }

    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(list()->view());
        if (index == 1 && list()->isEditable())
            return QAccessible::queryAccessibleInterface(list()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == list()->view())
            return 0;
        if (list()->isEditable() && child->object() == list()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        const QString value = list()->isEditable() ? list()->lineEdit()->text() : list()->currentText();
        switch (type) {
        case QAccessible::Name: {
            const QString name = QAccessibleWidget::text(QAccessible::Name);
            return name.isEmpty() ? value : name;
        }
        case QAccessible::Value:
            return value;
        default:
            return QAccessibleWidget::text(type);
        }
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (list()->view()->isVisible())
                list()->hidePopup();
            else
                list()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // The text: the value, read only, with no caret or selection of its own.
    QString text(int startOffset, int endOffset) const override
    {
        const QString value = text(QAccessible::Value);
        const int start = qBound(0, startOffset, int(value.size()));
        const int end = endOffset < 0 ? int(value.size()) : qBound(start, endOffset, int(value.size()));
        return value.mid(start, end - start);
    }
    int characterCount() const override { return int(text(QAccessible::Value).size()); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }
};

// One of the program's windows, heard as a window (Qt calls a plain top-level widget a filler),
// without the children kept from screen readers.
class WindowAccessible final : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }

    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(shownChildren().indexOf(static_cast<QWidget *>(child->object())));
    }

private:
    // The direct child widgets Qt would list (secondary windows and menus are not children).
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> children;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !hidden(child))
                children.append(child);
        }
        return children;
    }
};

// Screen readers hear the bar as a progress bar: the status line as its name, the drawn part in
// percent as its description. It has no value interface: on the bus a value comes with
// "Increase" and "Decrease" actions, which a bar the user cannot move must not offer.
class ProgressBoxAccessible final : public QAccessibleWidget
{
public:
    explicit ProgressBoxAccessible(ProgressBox *box)
        : QAccessibleWidget(box, QAccessible::ProgressBar)
    {
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value || type == QAccessible::Description)
            return QString::number(box()->percent()) + QLatin1Char('%');
        return QAccessibleWidget::text(type);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(type);
    }

private:
    ProgressBox *box() const { return static_cast<ProgressBox *>(widget()); }
};

// A widget kept from screen readers, for anything that still asks it directly: no name, not shown.
class HiddenAccessible final : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }

    QString text(QAccessible::Text) const override { return {}; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        state.offscreen = true;
        return state;
    }

    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

QAccessibleInterface *programInterface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    Q_UNUSED(className); // judged by the object itself, whatever base class is asked about
    auto *widget = static_cast<QWidget *>(object);
    if (hidden(widget))
        return new HiddenAccessible(widget);
    if (qobject_cast<frmRegister *>(widget) || qobject_cast<frmProgress *>(widget))
        return new WindowAccessible(widget);
    if (auto *list = qobject_cast<QComboBox *>(widget))
        return new ListAccessible(list);
    if (auto *box = qobject_cast<ProgressBox *>(widget))
        return new ProgressBoxAccessible(box);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    // Factories installed later are asked first, so this one goes after the application's own.
    static const bool installed = [] {
        QAccessible::installFactory(programInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void hideFromScreenReaders(QWidget *widget)
{
    widget->setProperty(kHiddenProperty, true);
    // An interface made for it before (its creation is announced) would still describe it.
    QAccessibleInterface *known = QAccessible::queryAccessibleInterface(widget);
    if (known && !dynamic_cast<HiddenAccessible *>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace corvane

#!/usr/bin/python3
"""What a screen reader hears of the running program, read from the accessibility bus (AT-SPI).

tree.py form      the main window: every field, list and button with its name and role, and
                  which of them the registration requires
tree.py lists     opens and closes each list through the bus: only the real focus stays focused
tree.py progress  the progress window during a registration: named by its status line
tree.py pick L E  picks the entry E of the list L through the entry's own action, as voice control
                  and switch access do (E a number: the entry at that place, the drop-down opened
                  first); the list must show it, closed, with no message
tree.py fill      fills the form with entries that pass its checks, through the fields' editable text
tree.py press N   presses the button named N through its accessible action, as a screen reader would

Prints what it read; exits non-zero with the reasons when something is not as a screen reader needs.
"""
import re
import subprocess
import sys
import time

import pyatspi

APP_NAME = "corvane-register"
# Started with the product unknown.
TITLE = "Register Corvane' Software"
FIELDS = ["Full Name", "Company Name", "Address", "Address2", "City", "State/Province",
          "Zip/Postal Code", "Country", "Email Address", "Phone", "Fax", "Version",
          "Serial Number", "Purchased From", "Application description"]
# Each list by its caption, with the entry it shows (the program starts with the product unknown).
# The controller question stays hidden and empty until a product with controllers is picked.
LISTS = {"Software": "{Choose One}", "Operating System": "{Choose One}",
         "GL Model": "{Choose One}", "PLC / Controller": ""}
# What the registration cannot go without: every field under the two "(Required)" headings but
# Address2 and Fax, and the product.
REQUIRED = {"Full Name", "Company Name", "Address", "City", "State/Province", "Zip/Postal Code", "Country",
            "Email Address", "Phone", "Version", "Serial Number", "Purchased From", "Software"}
BUTTONS = ["About", "Corvane Respects Your Privacy!", "Register via Internet",
           "Print Faxable Form", "Register Later"]
STATUS_LINES = ["Looking for Registration Server...", "Found Registration Server.",
                "Connecting to Registration Server...", "Connected to Registration Server.",
                "Sending Registration Data...", "Registration Data Sent.",
                "Receiving Acknowledgement...", "Acknowledgement Received."]
WINDOW_ROLES = ("frame", "window", "dialog")

problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def finish():
    if problems:
        print("\n".join("FAIL: " + p for p in problems), file=sys.stderr)
        sys.exit(1)
    print("ok")


def wait_for(what, find, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = find()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            print(f"FAIL: {what} did not appear", file=sys.stderr)
            dump()
            sys.exit(1)
        time.sleep(0.1)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP_NAME:
            return app
    return None


def windows():
    app = application()
    return [w for w in app] if app else []


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def heard_as_required(node):
    # Qt 6.4 puts no required state on the bus; the description carries it.
    return node.getState().contains(pyatspi.STATE_REQUIRED) or node.description == "Required"


def value_of(node):
    if "Text" in node.get_interfaces():
        return node.queryText().getText(0, -1)
    if "Value" in node.get_interfaces():
        return node.queryValue().currentValue
    return None


def dump():
    app = application()
    if not app:
        print("(no application on the bus)", file=sys.stderr)
        return
    for node in walk(app):
        print(f"  {node.getRoleName()}: {node.name!r}", file=sys.stderr)


def main_window():
    return next((w for w in windows() if w.name == TITLE), None)


def spoken(node):
    value = value_of(node)
    return f"{node.name!r} ({node.getRoleName()})" + (f", value {value!r}" if value is not None else "")


def form():
    window = wait_for("the main window on the accessibility bus", main_window)
    print(f"window: {spoken(window)}")
    check(window.getRoleName() in WINDOW_ROLES, f"the main window's role is {window.getRoleName()!r}")
    nodes = [n for n in walk(window) if n is not window]
    by_role = {}
    for n in nodes:
        by_role.setdefault(n.getRoleName(), []).append(n)

    fields = [n for n in by_role.get("text", []) if showing(n)]
    for n in fields:
        print(f"field: {spoken(n)}")
    check([n.name for n in fields] == FIELDS, f"fields heard as {[n.name for n in fields]}")

    lists = by_role.get("combo box", [])
    for n in lists:
        print(f"list: {spoken(n)}")
    heard = {n.name: value_of(n) for n in lists}
    check(heard == LISTS, f"lists heard as {heard} (name: value), expected {LISTS}")

    controls = [n for n in fields + lists if n.name]
    required = {n.name for n in controls if heard_as_required(n)}
    print(f"required: {sorted(required)}")
    check(required == REQUIRED, f"heard as required: {sorted(required)}, expected {sorted(REQUIRED)}")

    buttons = [n for n in by_role.get("push button", []) if showing(n)]
    for n in buttons:
        print(f"button: {spoken(n)}")
    check([n.name for n in buttons] == BUTTONS, f"buttons heard as {[n.name for n in buttons]}")

    # Nothing a screen reader would stop at without anything to say, and no invisible hot spot.
    for n in nodes:
        check(n.name != "Diagnostic mode", f"an invisible {n.getRoleName()} is announced as 'Diagnostic mode'")
        if showing(n) and n.getRoleName() in ("label", "push button", "text", "combo box"):
            check(n.name.strip() != "", f"a {n.getRoleName()} is shown with no name")
    finish()


def lists():
    window = wait_for("the main window on the accessibility bus", main_window)
    city = wait_for("the field 'City'", lambda: next(
        (n for n in walk(window) if n.getRoleName() == "text" and n.name == "City"), None))
    city.queryComponent().grabFocus()
    wait_for("the focus in 'City'", lambda: focused(city))

    def focused_nodes():
        return [n for n in walk(application()) if focused(n)]

    for name in LISTS:
        box = next(n for n in walk(window) if n.getRoleName() == "combo box" and n.name == name)
        if not showing(box):
            continue
        action = box.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("ShowMenu" in names, f"the list {name!r} offers {names}, no ShowMenu")
        if "ShowMenu" not in names:
            continue
        inside = list(walk(box))
        action.doAction(names.index("ShowMenu"))
        # Open: the drop-down and its current entry have the focus, nothing else.
        now = wait_for(f"the open list {name!r} with the focus",
                       lambda: [n for n in focused_nodes() if n in inside] or None)
        others = [spoken(n) for n in focused_nodes() if n not in inside]
        print(f"{name} open: focused {[spoken(n) for n in now]}")
        check(not others, f"with the list {name!r} open, also focused: {others}")
        # A key in the open drop-down moves the highlight; only Enter or a click would pick.
        before = value_of(box)
        subprocess.run(["xdotool", "key", "Down"], check=True)
        time.sleep(0.3)
        check(value_of(box) == before, f"a Down key in the open list {name!r} picked {value_of(box)!r}")
        action.doAction(names.index("ShowMenu"))
        wait_for(f"the focus back in 'City' after {name!r}", lambda: focused(city))
        check(value_of(box) == before, f"closing the list {name!r} picked {value_of(box)!r}")

    # Closed again: the field is the one focused thing in the whole program (a moment given for
    # the last closing to settle).
    deadline = time.monotonic() + 5
    while (now := focused_nodes()) != [city] and time.monotonic() < deadline:
        time.sleep(0.1)
    print(f"focused after the lists: {[spoken(n) for n in now]}")
    check(now == [city], f"focused after the lists were opened and closed: {[spoken(n) for n in now]}")
    finish()


def progress():
    def progress_window():
        return next((w for w in windows() if w.name != TITLE and w.getRoleName() != "dialog"
                     and any(n.getRoleName() == "progress bar" for n in walk(w))), None)

    window = wait_for("the progress window on the accessibility bus", progress_window)
    # Its name follows the status line; give a report in flight a moment to land.
    bar = next(n for n in walk(window) if n.getRoleName() == "progress bar")
    deadline = time.monotonic() + 5
    while window.name != bar.name and time.monotonic() < deadline:
        time.sleep(0.1)
    print(f"progress window: {spoken(window)}")
    print(f"progress bar: {spoken(bar)}, described as {bar.description!r}")
    check(window.getRoleName() in WINDOW_ROLES, f"the progress window's role is {window.getRoleName()!r}")
    check(window.name in STATUS_LINES, f"the progress window is named {window.name!r}, not by its status line")
    check(window.name == bar.name, f"window {window.name!r} and bar {bar.name!r} do not say the same")
    check(re.fullmatch(r"\d{1,3}%", bar.description) is not None,
          f"the progress bar describes itself as {bar.description!r}, not by its percentage")
    # The user cannot move the bar: nothing to offer ("Increase"/"Decrease" come with a value).
    offered = []
    if "Action" in bar.get_interfaces():
        action = bar.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
    check(not offered, f"the progress bar offers {offered}")
    finish()


def drop_down_open(box):
    # The drop-down's view shows only while it is open (its entries claim to show either way).
    return any(showing(n) for n in walk(box) if n.getRoleName() == "list")


def pick(list_name, entry):
    window = wait_for("the main window on the accessibility bus", main_window)
    box = wait_for(f"the list {list_name!r}", lambda: next(
        (n for n in walk(window) if n.getRoleName() == "combo box" and n.name == list_name), None))
    if entry.isdigit():
        # Opened first, as a switch user who looks at the entries would.
        action = box.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("ShowMenu"))
        wait_for(f"the list {list_name!r} open", lambda: drop_down_open(box))
    items = [n for n in walk(box) if n.getRoleName() == "list item"]
    print(f"{list_name} offers {[n.name for n in items]}")
    item = items[int(entry)] if entry.isdigit() else next((n for n in items if n.name == entry), None)
    if item is None:
        check(False, f"the list {list_name!r} has no entry {entry!r}")
        finish()
    entry = item.name
    action = item.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    print(f"{entry!r} offers {names}")
    check("Toggle" in names, f"the entry {entry!r} offers {names}, no Toggle")
    if problems:
        finish()
    action.doAction(names.index("Toggle"))
    deadline = time.monotonic() + 5
    while value_of(box) != entry and time.monotonic() < deadline:
        time.sleep(0.1)
    print(f"{list_name} after the pick: {spoken(box)}")
    check(value_of(box) == entry, f"the list {list_name!r} shows {value_of(box)!r} after {entry!r} was picked")
    check(not drop_down_open(box), f"the list {list_name!r} is still open after the pick")
    # A pick of a product asks nothing; a message box would stand in the user's way.
    time.sleep(0.5)
    boxes = [w.name for w in windows() if w.getRoleName() in ("dialog", "alert") and showing(w)]
    check(not boxes, f"after the pick a box is open: {boxes}")
    finish()


ENTRIES = {"Full Name": "Ann Lee", "Company Name": "Acme", "Address": "1 Main St", "City": "Springfield",
           "State/Province": "IL", "Zip/Postal Code": "62701", "Email Address": "ann@example.com",
           "Phone": "555-0100", "Serial Number": "12345", "Purchased From": "Dealer"}


def fill():
    window = wait_for("the main window on the accessibility bus", main_window)
    fields = {n.name: n for n in walk(window) if n.getRoleName() == "text"}
    for name, value in ENTRIES.items():
        check(name in fields, f"no field {name!r}")
        if name in fields:
            fields[name].queryEditableText().setTextContents(value)
            check(value_of(fields[name]) == value, f"{name!r} holds {value_of(fields[name])!r}, not {value!r}")
    finish()


def press(name):
    window = wait_for("the main window on the accessibility bus", main_window)
    button = wait_for(f"the button {name!r}", lambda: next(
        (n for n in walk(window) if n.getRoleName() == "push button" and n.name == name), None))
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, f"the button {name!r} offers {names}, no Press")
    if not problems:
        action.doAction(names.index("Press"))
    finish()


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "form":
        form()
    elif mode == "lists":
        lists()
    elif mode == "progress":
        progress()
    elif mode == "pick" and len(sys.argv) == 4:
        pick(sys.argv[2], sys.argv[3])
    elif mode == "fill":
        fill()
    elif mode == "press" and len(sys.argv) == 3:
        press(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)

#!/usr/bin/python3
"""Prints the accessible tree of one process as assistive tools read it over AT-SPI, one JSON
object a line (depth, role, name, description, text), after pressing the buttons named with
--press. Exits 1 when no application of that process is on the accessibility bus.
With --listen, prints instead the changes of names and descriptions the process announces (type,
role, name, description), one JSON object a line as they come, until it is stopped."""
import argparse
import json
import sys

import pyatspi


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except (NotImplementedError, AttributeError, Exception):
        return ""


def nodes(node, depth=0):
    # Bounded: the grid of the tests holds a few rows, and nothing is deeper than a few levels.
    if node is None or depth > 12:
        return
    yield depth, node
    for i in range(min(node.childCount, 500)):
        yield from nodes(node.getChildAtIndex(i), depth + 1)


def press(app, name):
    for _, node in nodes(app):
        if node.getRoleName() == "push button" and node.name == name:
            action = node.queryAction()
            for i in range(action.nActions):
                if action.getName(i) in ("Press", "press", "click"):
                    return action.doAction(i)
            return action.doAction(0)
    return False


def listen(pid):
    def changed(event):
        try:
            if event.source.get_process_id() != pid:
                return
            print(json.dumps({"type": event.type, "role": event.source.getRoleName(),
                              "name": event.source.name, "description": event.source.description},
                             ensure_ascii=False), flush=True)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name",
                                           "object:property-change:accessible-description")
    # Listening from here on: the test waits for this line before it changes anything.
    print(json.dumps({"type": "listening"}), flush=True)
    pyatspi.Registry.start()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--press", action="append", default=[])
    parser.add_argument("--listen", action="store_true")
    args = parser.parse_args()
    app = application_of(args.pid)
    if app is None:
        return 1
    if args.listen:
        return listen(args.pid)
    for name in args.press:
        if not press(app, name):
            print(f"no button {name!r} to press", file=sys.stderr)
            return 1
    for depth, node in nodes(app):
        print(json.dumps({"depth": depth, "role": node.getRoleName(), "name": node.name,
                          "description": node.description, "text": text_of(node)},
                         ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())

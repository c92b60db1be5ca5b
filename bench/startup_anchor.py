#!/usr/bin/python3
"""The anchor of bench/startup.sh: a bare WebKitGTK 4.1 window made with
PyGObject, the least a program can do to show a page and hear from it.

Opens the URL given as its one argument in an 800 x 800 window and answers
the page's first message (window.webkit.messageHandlers.anchor) by calling
window.__anchorReply() in the page, the round trip that the program's first
bridge call makes. Runs until it is killed.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402


def main():
    content = WebKit2.UserContentManager()
    view = WebKit2.WebView.new_with_user_content_manager(content)

    def on_message(_manager, _message):
        view.evaluate_javascript("window.__anchorReply && window.__anchorReply()", -1, None, None, None, None, None)

    content.connect("script-message-received::anchor", on_message)
    content.register_script_message_handler("anchor")

    window = Gtk.Window(title="anchor")
    window.set_default_size(800, 800)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    view.load_uri(sys.argv[1])
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

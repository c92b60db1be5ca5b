#pragma once

// What the window and the module it loads into the web process
// (page_extension.cpp) agree on: the user message that carries one batch
// for the page, and where the module lives.

namespace tarnwick::host::gtk::page_message {

// The message's name; its answer, once the page has run the batch, has the
// same name.
inline constexpr const char* batch_name = "tarnwick-batch";
// Its parameters: the bridge token, then the batch's JSON text as bytes
// (no terminator, no check of the text on the way).
inline constexpr const char* parameters_type = "(say)";
// The page's receiver, a property of the top frame's window that the
// bridge script defines.
inline constexpr const char* receiver_name = "__tarnwick_receive";

// The module's folder, relative to the program's folder, and its file.
inline constexpr const char* folder = "web-extension";
inline constexpr const char* file_name = "libtarnwick-page-delivery.so";

}  // namespace tarnwick::host::gtk::page_message

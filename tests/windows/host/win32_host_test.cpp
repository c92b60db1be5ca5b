// The Win32 backend under wine, with the fake WebView2 runtime in place of
// the real one: the web view's set-up before the page opens, the page
// bridge both ways (token, the sender's URL, replies only to the document
// that made the call, events only to pages that may have them), the new-window
// policy, the menu, the window's geometry, the UI queue, the notice
// shown when there is no runtime, and the page's recovery (ended runtime
// processes, failed and stalled loads, F5 and Ctrl+R). Every runtime object
// is released once the window is gone.

#include "host/win32/app.hpp"

#include <windows.h>

#include "core/json.hpp"
#include "embedded_config.hpp"
#include "host/win32/builtins_desktop.hpp"
#include "host/win32/strings.hpp"
#include "host/win32/window.hpp"
#include "host_support.hpp"
#include "shared/batch_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

namespace tarnwick::host::win32 {
namespace {

using namespace std::chrono_literals;
using testing::Apartment;
using testing::FakeRuntime;
using testing::pump_for;
using testing::pump_until;
using testing::RegisteredRuntime;

constexpr std::string_view page = "http://127.0.0.1:1420/";

bool has_record(std::string_view part) {
    for (const auto& record : FakeRuntime::records())
        if (record.find(part) != std::string::npos) return true;
    return false;
}

std::vector<std::string> records_with(std::string_view part) {
    std::vector<std::string> out;
    for (const auto& record : FakeRuntime::records())
        if (record.find(part) != std::string::npos) out.push_back(record);
    return out;
}

// The messages handed to the page, in order: each script the window runs
// calls the bridge's receiver with a batch, given as a string holding its
// JSON text, which the receiver takes if it names the document shown.
std::vector<json::value> page_messages() {
    std::vector<json::value> out;
    for (const auto& record : FakeRuntime::records()) {
        const auto parsed = json::parse(record).as_object();
        if (parsed.at("op") != "execute" || parsed.at("taken") != true) continue;
        const auto text = testing::batch_text(parsed.at("script").as_string());
        if (!text) continue;
        const auto batch = json::parse(*text).as_object();
        for (const auto& message : batch.at("messages").as_array()) out.push_back(message);
    }
    return out;
}

// Whether the page was handed a message with these fields, as JSON text.
bool page_got(std::string_view fields) {
    for (const auto& message : page_messages())
        if (json::serialize(message).find(fields) != std::string::npos) return true;
    return false;
}

// Windows caps a window at its largest tracking size, about the screen's
// (wine's display without X is 1024 x 768), but never below the minimum
// size of 750 x 750: the page area asked for, as far as that allows.
PhysicalSize fitting(HWND hwnd, PhysicalSize asked) {
    RECT outer{}, inner{};
    ::GetWindowRect(hwnd, &outer);
    ::GetClientRect(hwnd, &inner);
    const int frame_width = (outer.right - outer.left) - (inner.right - inner.left);
    const int frame_height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    const auto fit = [](std::uint32_t wanted, int largest) {
        return std::max<std::uint32_t>(750, std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(largest)));
    };
    return {fit(asked.width, ::GetSystemMetrics(SM_CXMAXTRACK) - frame_width),
            fit(asked.height, ::GetSystemMetrics(SM_CYMAXTRACK) - frame_height)};
}

Context test_context(std::chrono::seconds stall_limit) {
    AppConfig config = config::embedded_config();
    config.development = true;
    config.dev_url = page;
    auto context = make_context(config);
    EXPECT_TRUE(context.has_value());
    context->page_stall_limit = stall_limit;
    return std::move(*context);
}

// The application with one window on the fake runtime (or on none), driven
// by the test's own message pump instead of run_loop.
class Win32Host : public ::testing::Test {
protected:
    // program_dir: where the window looks for WebView2Loader.dll (by
    // default a folder without one).
    void start(bool with_runtime = true, std::filesystem::path program_dir = {}) {
        ASSERT_EQ(m_apartment.result(), S_OK);
        if (with_runtime) m_runtime.emplace(testing::fake_runtime_folder());
        FakeRuntime::clear_records();
        auto queue = UiQueue::create();
        ASSERT_TRUE(queue);
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        m_app = std::make_shared<Win32App>(
            test_context(m_stall_limit), std::string(32, 'a'),
            std::vector<MenuHandler>{[this](const MenuEvent& e) { m_menu_ids.push_back(e.id); }},
            AppPlaces{program_dir.empty() ? testing::fake_runtime_folder().parent_path() : program_dir,
                      std::filesystem::path(temp) / "tarnwick-host-test",
                      [this](const std::string& url) -> Status {
                          m_opened.push_back(url);
                          return {};
                      }},
            std::move(*queue));
        m_app->set_router(std::make_unique<IpcRouter>(
            m_app->handle(),
            [this](Invocation call) {
                if (call.command == "hold") {
                    m_held = call.responder;
                    return;
                }
                call.responder.resolve(json::value("answer to " + call.command));
            },
            std::vector<Facility*>{}, nullptr));
        Menu menu = Menu::os_default();
        menu.submenus.push_back(Submenu{"Debug", {CustomItem{"snapshot", "&Snapshot", "Ctrl+Shift+S"}}});
        auto window = m_app->create_window(&menu);
        ASSERT_TRUE(window) << window.error().chain();
        m_window = std::dynamic_pointer_cast<WebWindow>(*window);
        ASSERT_TRUE(m_window);
        if (m_while_loading) m_while_loading();
        if (with_runtime) {
            ASSERT_TRUE(pump_until([] { return has_record(R"("op":"document")"); })) << "the page never opened";
        }
    }

    void TearDown() override {
        // The fake's "server" serves every web view of the process: the next
        // test finds it answering.
        if (m_window && FakeRuntime::loaded()) FakeRuntime::command("serve answer");
        m_window.reset();
        if (m_app) m_app->shutdown();
        m_app.reset();
        pump_for(100ms);
        m_runtime.reset();
    }

    // What the page does, through the fake runtime.
    static void post(std::string_view source, std::string_view json_text) {
        FakeRuntime::command("post-bridge " + std::string(source) + "\n" + std::string(json_text));
    }

    std::chrono::seconds m_stall_limit{30};  // how long a load may make no progress
    std::function<void()> m_while_loading;   // runs once the window is made, before its page has loaded
    Apartment m_apartment;
    std::optional<RegisteredRuntime> m_runtime;
    std::shared_ptr<Win32App> m_app;
    std::shared_ptr<WebWindow> m_window;
    std::vector<std::string> m_menu_ids;
    std::vector<std::string> m_opened;  // what the notice asked the browser to open
    Responder m_held;
};

TEST_F(Win32Host, TheWebViewIsSetUpBeforeThePageOpens) {
    start();
    std::vector<std::string> order;
    for (const auto& record : FakeRuntime::records()) {
        for (std::string_view op :
             {"\"environment\"", "\"controller\"", "\"user-agent\"", "\"add-script\"", "\"navigate\"", "\"document\""})
            if (record.find(std::string(R"("op":)") + std::string(op)) != std::string::npos) order.emplace_back(op);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"\"environment\"", "\"controller\"", "\"user-agent\"", "\"add-script\"",
                                               "\"navigate\"", "\"document\""}));
    EXPECT_TRUE(has_record(R"({"op":"user-agent","value":"Tarnwick"})"));
    EXPECT_TRUE(has_record(R"({"op":"setting","name":"AreDevToolsEnabled","value":true})"));
    EXPECT_TRUE(has_record(R"({"op":"navigate","url":"http://127.0.0.1:1420/"})"));
    EXPECT_TRUE(has_record("tarnwick-host-test")) << "the profile folder given";
    EXPECT_TRUE(has_record(std::string("const token = \\\"") + std::string(32, 'a')));
    EXPECT_EQ(m_window->url(), page);
    // The web view fills the page area.
    const auto size = fitting(m_window->hwnd(), {800, 800});
    EXPECT_TRUE(has_record(R"({"op":"bounds","left":0,"top":0,"right":)" + std::to_string(size.width) +
                           R"(,"bottom":)" + std::to_string(size.height) + "}"));
    EXPECT_TRUE(m_window->open_devtools());
    EXPECT_TRUE(has_record(R"({"op":"devtools"})"));
    EXPECT_FALSE(m_window->is_devtools_open()) << "the runtime cannot say";
}

TEST_F(Win32Host, MessagesWithTheTokenReachTheProgramAndTheReplyGoesBack) {
    start();
    post(page, R"({"kind":"invoke","id":7,"cmd":"greet","args":{}})");
    ASSERT_TRUE(pump_until([] { return page_got(R"("id":7,"ok":true,"value":"answer to greet")"); }));

    // Without the token (a frame, or a page that guesses): nothing happens.
    FakeRuntime::command("post " + std::string(page) + "\n" + R"({"kind":"invoke","id":8,"cmd":"greet","args":{}})");
    FakeRuntime::command("post " + std::string(page) + "\n" + std::string(31, 'a') +
                         R"({"kind":"invoke","id":9,"cmd":"greet","args":{}})");
    pump_for(300ms);
    EXPECT_FALSE(page_got(R"("id":8)"));
    EXPECT_FALSE(page_got(R"("id":9)"));

    // The sender's own URL decides: a page of an origin that no access entry
    // names is refused, even with the token.
    FakeRuntime::command("navigate https://elsewhere.example/");
    ASSERT_TRUE(pump_until([] { return has_record(R"("op":"document","url":"https://elsewhere.example/")"); }));
    post("https://elsewhere.example/", R"({"kind":"invoke","id":10,"cmd":"greet","args":{}})");
    ASSERT_TRUE(pump_until([] { return page_got(R"("id":10,"ok":false,"value":"Scope not defined)"); }));
}

TEST_F(Win32Host, AReplyReachesOnlyTheDocumentThatMadeTheCall) {
    start();
    post(page, R"({"kind":"invoke","id":11,"cmd":"hold","args":{}})");
    pump_for(200ms);

    // Another document of the same origin never sees a reply meant for the
    // one before it.
    const std::string other = std::string(page) + "other";
    FakeRuntime::command("navigate " + other);
    ASSERT_TRUE(pump_until([] { return has_record(R"("op":"document","url":"http://127.0.0.1:1420/other")"); }));
    m_held.resolve(json::value("late"));
    pump_for(300ms);
    EXPECT_FALSE(page_got(R"("id":11)"));
    // Its own calls are answered, and so are those of the same URL loaded
    // again only until it is.
    post(other, R"({"kind":"invoke","id":12,"cmd":"hold","args":{}})");
    pump_for(200ms);
    m_held.resolve(json::value("own"));
    ASSERT_TRUE(pump_until([] { return page_got(R"("id":12,"ok":true,"value":"own")"); }));
    post(other, R"({"kind":"invoke","id":13,"cmd":"hold","args":{}})");
    pump_for(200ms);
    FakeRuntime::command("navigate " + other);
    ASSERT_TRUE(
        pump_until([] { return records_with(R"("op":"document","url":"http://127.0.0.1:1420/other")").size() == 2; }));
    m_held.resolve(json::value("reloaded"));
    pump_for(300ms);
    EXPECT_FALSE(page_got(R"("id":13)"));

    // A page of another origin never sees a reply meant for the caller.
    post(page, R"({"kind":"invoke","id":14,"cmd":"hold","args":{}})");
    pump_for(200ms);
    FakeRuntime::command("navigate https://elsewhere.example/");
    ASSERT_TRUE(pump_until([] { return has_record(R"("op":"document","url":"https://elsewhere.example/")"); }));
    m_held.resolve(json::value("secret"));
    pump_for(300ms);
    EXPECT_TRUE(records_with("secret").empty());
}

TEST_F(Win32Host, EventsReachOnlyPagesThatMayReceiveThemAfterTheEmitterReturned) {
    start();
    std::thread other([&] { EXPECT_TRUE(m_app->emit_all("auth:login", json::value("t1"))); });
    other.join();
    EXPECT_TRUE(records_with("auth:login").empty()) << "delivered later, on the UI thread";
    ASSERT_TRUE(pump_until([] { return page_got(R"("event":"auth:login","windowLabel":null,"payload":"t1")"); }));
    EXPECT_TRUE(m_window->emit("streamdeck:connect", json::value(nullptr)));
    ASSERT_TRUE(pump_until([] { return page_got(R"("event":"streamdeck:connect","windowLabel":"main")"); }));

    FakeRuntime::command("navigate https://elsewhere.example/");
    ASSERT_TRUE(pump_until([] { return has_record(R"("op":"document","url":"https://elsewhere.example/")"); }));
    EXPECT_TRUE(m_app->emit_all("auth:login", json::value("t2")));
    pump_for(300ms);
    EXPECT_TRUE(records_with("t2").empty());
}

// A batch that leaves for one document and runs once the window shows the
// next is not taken there, whether the next is of another origin or of the
// same one; the window says it dropped it, and the next document's own
// batches carry its own token.
TEST_F(Win32Host, ABatchForOneDocumentIsNotTakenByTheNext) {
    start();
    for (const std::string& next : {std::string("https://elsewhere.example/"), std::string(page) + "next"}) {
        SCOPED_TRACE(next);
        // The program's page again, and its bridge has said it is there.
        const std::size_t documents = records_with(R"("op":"document")").size();
        FakeRuntime::command("navigate " + std::string(page));
        ASSERT_TRUE(pump_until([&] { return records_with(R"("op":"document")").size() > documents; }));
        pump_for(200ms);
        const std::string secret = "meant-for-the-document-before-" + next;
        // The flush is posted first, the navigation after it: the batch's
        // script runs once the new document is shown.
        EXPECT_TRUE(m_window->emit("e2e:secret", json::value(secret)));
        FakeRuntime::command("navigate " + next);
        ASSERT_TRUE(pump_until([&] { return !records_with(secret).empty(); }));
        pump_for(200ms);
        for (const auto& run : records_with(secret)) EXPECT_NE(run.find(R"("taken":false)"), std::string::npos) << run;
        EXPECT_FALSE(page_got(secret));
    }
    // The page of the same origin shown now gets its own events.
    EXPECT_TRUE(m_window->emit("e2e:own", json::value("after")));
    ASSERT_TRUE(pump_until([] { return page_got(R"("event":"e2e:own")"); }));
}

// A flood of events waits in the window's outbox, up to its bound, and
// reaches the page in order in one script run, not one script per event.
TEST_F(Win32Host, EventsWaitUpToTheBoundAndReachThePageTogetherInOrder) {
    start();
    const std::size_t runs_before = records_with(R"("op":"execute")").size();
    const int sent = 5000;
    int refused = 0;
    std::thread other([&] {
        for (int i = 0; i < sent; ++i) refused += m_window->emit("e2e:n", json::value(i)) ? 0 : 1;
    });
    other.join();
    // Nothing was handed over meanwhile: the UI thread was not running.
    EXPECT_EQ(refused, sent - 4096);
    ASSERT_TRUE(pump_until([] { return page_got(R"("payload":4095)"); }));
    std::vector<std::int64_t> seen;
    for (const auto& message : page_messages())
        if (message.at("event") == "e2e:n") seen.push_back(message.at("payload").as_int64());
    std::vector<std::int64_t> expected(4096);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(records_with(R"("op":"execute")").size(), runs_before + 1);

    // Once the page has run the batch, the window takes events again.
    EXPECT_TRUE(m_window->emit("e2e:n", json::value(sent)));
    EXPECT_TRUE(pump_until([] { return page_got(R"("payload":5000)"); }));
}

TEST_F(Win32Host, APagesRequestForANewWindowOpensNone) {
    start();
    FakeRuntime::command("new-window https://example.com/popup");
    EXPECT_TRUE(has_record(R"({"op":"new-window","url":"https://example.com/popup","handled":true})"));
}

TEST_F(Win32Host, TheMenuReachesTheHandlersAndItsCloseClosesTheWindow) {
    start();
    HWND hwnd = m_window->hwnd();
    HMENU bar = ::GetMenu(hwnd);
    ASSERT_TRUE(bar);
    EXPECT_EQ(::GetMenuItemCount(bar), 4);
    // Debug > Snapshot, and File > Close.
    HMENU debug = ::GetSubMenu(bar, 3);
    HMENU file = ::GetSubMenu(bar, 0);
    wchar_t label[64];
    ::GetMenuStringW(debug, 0, label, 64, MF_BYPOSITION);
    EXPECT_STREQ(label, L"&Snapshot\tCtrl+Shift+S");
    ::GetMenuStringW(file, 0, label, 64, MF_BYPOSITION);
    EXPECT_STREQ(label, L"&Close\tAlt+F4");
    ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(debug, 0), 0), 0);
    EXPECT_EQ(m_menu_ids, (std::vector<std::string>{"snapshot"}));

    bool close_requested = false;
    m_window->on_close_requested([&] { close_requested = true; });
    ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(file, 0), 0), 0);
    ASSERT_TRUE(pump_until([&] { return !::IsWindow(hwnd); }));
    EXPECT_TRUE(close_requested);
    EXPECT_EQ(m_menu_ids.size(), 1u) << "standard items produce no menu events";
    EXPECT_FALSE(m_window->title()) << "a closed window answers with an error";
    EXPECT_TRUE(m_app->windows().empty());
    EXPECT_TRUE(has_record(R"({"op":"close"})"));
    m_window.reset();
    m_app->shutdown();
    m_app.reset();
    pump_for(100ms);
    EXPECT_EQ(FakeRuntime::live_objects(), 0) << "every runtime object is released";
}

TEST_F(Win32Host, GeometryIsInPhysicalPixelsAndKeepsTheMinimumSize) {
    start();
    EXPECT_EQ(m_window->title(), "Tarnwick");
    EXPECT_TRUE(m_window->set_title("Tarnwick - v2.2.0"));
    EXPECT_EQ(m_window->title(), "Tarnwick - v2.2.0");
    EXPECT_EQ(m_window->inner_size(), fitting(m_window->hwnd(), {800, 800}));
    EXPECT_EQ(m_window->scale_factor(), 1.0);
    EXPECT_EQ(m_window->is_visible(), false) << "shown by show_windows";

    std::vector<PhysicalPosition> moves;
    m_window->on_moved([&](PhysicalPosition p) { moves.push_back(p); });
    ASSERT_TRUE(m_window->set_outer_position({120, 70}));
    EXPECT_EQ(m_window->outer_position(), (PhysicalPosition{120, 70}));
    EXPECT_EQ(moves, (std::vector<PhysicalPosition>{{120, 70}}));
    auto inner = m_window->inner_position();
    ASSERT_TRUE(inner);
    EXPECT_GT(inner->y, 70) << "below the title and menu bars";

    ASSERT_TRUE(m_window->set_inner_size({900, 760}));
    EXPECT_EQ(m_window->inner_size(), fitting(m_window->hwnd(), {900, 760}));
    ::SetWindowPos(m_window->hwnd(), nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER);
    auto smallest = m_window->inner_size();
    ASSERT_TRUE(smallest);
    EXPECT_GE(smallest->width, 750u);
    EXPECT_GE(smallest->height, 750u);
    EXPECT_FALSE(m_window->set_inner_size({0, 10}));

    // Maximized while hidden: shown maximized.
    ASSERT_TRUE(m_window->set_maximized(true));
    EXPECT_EQ(m_window->is_maximized(), true);
    EXPECT_EQ(m_window->is_visible(), false);
    m_app->show_windows();
    EXPECT_EQ(m_window->is_visible(), true);
    EXPECT_TRUE(::IsZoomed(m_window->hwnd()));
    ASSERT_TRUE(m_window->set_maximized(false));
    EXPECT_EQ(m_window->is_maximized(), false);

    ASSERT_TRUE(m_window->set_decorated(false));
    EXPECT_EQ(m_window->is_decorated(), false);
    ASSERT_TRUE(m_window->set_fullscreen(true));
    EXPECT_EQ(m_window->is_fullscreen(), true);
    EXPECT_EQ(::GetMenu(m_window->hwnd()), nullptr);
    ASSERT_TRUE(m_window->set_fullscreen(false));
    EXPECT_TRUE(::GetMenu(m_window->hwnd()));
    ASSERT_TRUE(m_window->set_decorated(true));
    EXPECT_EQ(m_window->is_decorated(), true);

    auto monitors = m_window->available_monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    EXPECT_EQ(monitors->front().scale_factor, 1.0);
    auto primary = m_window->primary_monitor();
    ASSERT_TRUE(primary && *primary);
    EXPECT_GT((*primary)->size.width, 0u);
}

// The notice's child controls: class, text and style of each.
struct Control {
    std::wstring window_class;
    std::wstring text;
    LONG_PTR style = 0;
    HWND hwnd = nullptr;
};

std::vector<Control> children(HWND parent) {
    std::vector<Control> out;
    for (HWND child = ::FindWindowExW(parent, nullptr, nullptr, nullptr); child;
         child = ::FindWindowExW(parent, child, nullptr, nullptr)) {
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(child)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
        out.push_back({name, text, ::GetWindowLongPtrW(child, GWL_STYLE), child});
    }
    return out;
}

std::optional<Control> child_of_class(HWND parent, std::wstring_view window_class, std::wstring_view text = {}) {
    for (auto& control : children(parent))
        if (_wcsicmp(control.window_class.c_str(), std::wstring(window_class).c_str()) == 0 &&
            (text.empty() || control.text == text))
            return control;
    return std::nullopt;
}

std::wstring clipboard_text() {
    if (!::OpenClipboard(nullptr)) return L"(the clipboard cannot be opened)";
    std::wstring text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

TEST_F(Win32Host, WithoutARuntimeTheWindowSaysWhatToDoAndOffersTheDownloadPage) {
    start(false);
    EXPECT_NE(m_window->notice().find(L"Tarnwick needs the Microsoft Edge WebView2 Runtime"), std::wstring::npos);
    EXPECT_NE(m_window->notice().find(L"not installed"), std::wstring::npos);
    auto label = child_of_class(m_window->hwnd(), L"STATIC");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, m_window->notice());
    // The address in a read-only field, where it can be selected and copied.
    auto address = child_of_class(m_window->hwnd(), L"EDIT");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text, L"https://developer.microsoft.com/microsoft-edge/webview2/");
    EXPECT_TRUE(address->style & ES_READONLY);
    RECT field{};
    ::GetWindowRect(address->hwnd, &field);
    EXPECT_GT(field.right - field.left, 300) << "the field is laid out below the text";

    // The button opens the page in the browser; the other copies the address.
    auto open = child_of_class(m_window->hwnd(), L"BUTTON", L"Open the download page");
    ASSERT_TRUE(open);
    ::SendMessageW(open->hwnd, BM_CLICK, 0, 0);
    EXPECT_EQ(m_opened, (std::vector<std::string>{"https://developer.microsoft.com/microsoft-edge/webview2/"}));
    auto copy = child_of_class(m_window->hwnd(), L"BUTTON", L"Copy the address");
    ASSERT_TRUE(copy);
    ::SendMessageW(copy->hwnd, BM_CLICK, 0, 0);
    EXPECT_EQ(clipboard_text(), L"https://developer.microsoft.com/microsoft-edge/webview2/");

    EXPECT_EQ(m_window->url(), "");
    EXPECT_FALSE(m_window->open_devtools());
    // The rest of the window works: events go nowhere, without error.
    EXPECT_TRUE(m_app->emit_all("auth:login", json::value("t")));
    pump_for(100ms);
    EXPECT_EQ(m_window->inner_size(), fitting(m_window->hwnd(), {800, 800}));
}

// Each case has its own words: what happened and what to do about it.
TEST_F(Win32Host, EachRuntimeProblemHasItsOwnAdvice) {
    start(false);
    struct Case {
        wv2::RuntimeProblem problem;
        const wchar_t* says;
        const wchar_t* advises;
    };
    std::vector<std::wstring> texts;
    for (const auto& c : {
             Case{wv2::RuntimeProblem::missing, L"is not installed on this computer", L"download the Evergreen"},
             Case{wv2::RuntimeProblem::too_old, L"the one on this computer is version 85.0.564.40", L"to update"},
             Case{wv2::RuntimeProblem::failed_to_start, L"is installed on this computer, but it did not start",
                  L"Restart the computer"},
             Case{wv2::RuntimeProblem::failed_later, L"stopped working while Tarnwick was showing its page",
                  L"Close Tarnwick and start it again"},
         }) {
        m_window->web_view_failed(wv2::LoadFailure{E_ACCESSDENIED, "test", c.problem, L"85.0.564.40"});
        const std::wstring& text = m_window->notice();
        EXPECT_NE(text.find(c.says), std::wstring::npos) << utf8(text);
        EXPECT_NE(text.find(c.advises), std::wstring::npos) << utf8(text);
        EXPECT_EQ(text.find(L'%'), std::wstring::npos) << utf8(text);
        if (c.problem == wv2::RuntimeProblem::failed_to_start || c.problem == wv2::RuntimeProblem::failed_later) {
            EXPECT_NE(text.find(L"0x80070005"), std::wstring::npos) << "the error, for whoever helps: " << utf8(text);
        }
        texts.push_back(text);
        EXPECT_EQ(child_of_class(m_window->hwnd(), L"STATIC")->text, text) << "one notice, its text replaced";
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

// A WebView2Loader.dll beside the program that fails to load leaves the
// installed runtime to show the page.
TEST_F(Win32Host, ABrokenLoaderBesideTheProgramDoesNotHideTheInstalledRuntime) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path program_dir =
        std::filesystem::path(temp) / ("tarnwick-broken-loader-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(program_dir);
    std::ofstream(program_dir / "WebView2Loader.dll") << "not a DLL";
    start(true, program_dir);
    EXPECT_TRUE(m_window->notice().empty()) << utf8(m_window->notice());
    EXPECT_TRUE(has_record(R"({"op":"navigate","url":"http://127.0.0.1:1420/"})"));
    m_window.reset();
    if (m_app) m_app->shutdown();
    std::error_code ec;
    std::filesystem::remove_all(program_dir, ec);
}

TEST(UiQueue, RunsPostedTasksInOrderOnItsThreadAndDropsThemOnceClosed) {
    auto queue = UiQueue::create();
    ASSERT_TRUE(queue);
    std::vector<int> ran;
    const DWORD ui = ::GetCurrentThreadId();
    std::thread other([&] {
        EXPECT_FALSE((*queue)->is_ui_thread());
        for (int i = 0; i < 3; ++i)
            (*queue)->post([&, i] {
                EXPECT_EQ(::GetCurrentThreadId(), ui);
                ran.push_back(i);
            });
    });
    other.join();
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(pump_until([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    auto dropped = std::make_shared<int>(0);
    (*queue)->post([dropped] { ++*dropped; });
    (*queue)->close();
    (*queue)->post([dropped] { ++*dropped; });
    pump_for(100ms);
    EXPECT_EQ(*dropped, 0);
    EXPECT_EQ(dropped.use_count(), 1) << "the tasks were destroyed, not kept";
}

// Timed tasks run once each, no sooner than asked, behind the posted ones;
// those still waiting when the queue closes never run.
TEST(UiQueue, TimedTasksRunOnceAfterTheirDelayAndCloseDropsThem) {
    auto queue = UiQueue::create();
    ASSERT_TRUE(queue);
    std::vector<std::string> ran;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    (*queue)->post_after(120ms, [&] {
        waited = std::chrono::steady_clock::now() - start;
        ran.push_back("later");
    });
    (*queue)->post_after(0ms, [&] { ran.push_back("soon"); });
    (*queue)->post([&] { ran.push_back("posted"); });
    ASSERT_TRUE(pump_until([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "soon", "later"}));
    EXPECT_GE(waited, 110ms) << "it ran before its time";
    pump_for(300ms);
    EXPECT_EQ(ran.size(), 3u) << "a timed task repeated";

    auto dropped = std::make_shared<int>(0);
    (*queue)->post_after(50ms, [dropped] { ++*dropped; });
    (*queue)->close();
    pump_for(150ms);
    EXPECT_EQ(*dropped, 0);
    EXPECT_EQ(dropped.use_count(), 1) << "the task was destroyed, not kept";
}

TEST(Win32Shortcuts, KeysMapToTheirVirtualKeyCodes) {
    struct Case {
        const char* key;
        std::optional<UINT> code;
    };
    for (const auto& c : {Case{"A", 'A'}, Case{"z", 'Z'}, Case{"7", '7'}, Case{"F1", VK_F1}, Case{"F24", VK_F24},
                          Case{"Space", VK_SPACE}, Case{"PageDown", VK_NEXT}, Case{"=", VK_OEM_PLUS},
                          Case{"`", VK_OEM_3}, Case{"F25", std::nullopt}, Case{"Nope", std::nullopt}})
        EXPECT_EQ(virtual_key(c.key), c.code) << c.key;
    EXPECT_EQ(hotkey_modifiers(builtins::control | builtins::shift), UINT(MOD_NOREPEAT | MOD_CONTROL | MOD_SHIFT));
}

std::size_t count_records(std::string_view part) { return records_with(part).size(); }

// The page's own documents loaded so far (not the error page's).
std::size_t page_documents() { return count_records(R"("op":"document","url":"http://127.0.0.1:1420/")"); }

// The page loads again, through a new web view when the runtime's browser
// process ended; the third end within a minute shows the notice in place
// of the page and loads nothing, until its Reload button is pressed.
TEST_F(Win32Host, EndedRuntimeProcessesBringThePageBackUntilTheThirdInAMinuteShowsTheNotice) {
    start();
    std::size_t documents = page_documents();
    for (const char* kind : {"0", "1"}) {
        SCOPED_TRACE(kind);
        FakeRuntime::command(std::string("process-failed ") + kind);
        ASSERT_TRUE(pump_until([&] { return page_documents() > documents; })) << "the page did not come back";
        documents = page_documents();
    }
    EXPECT_EQ(count_records(R"("op":"environment")"), 2u) << "the browser process's end made the web view again";
    // The new web view carries the page bridge.
    post(page, R"({"kind":"invoke","id":70,"cmd":"greet","args":{}})");
    ASSERT_TRUE(pump_until([] { return page_got(R"("id":70,"ok":true)"); }));

    FakeRuntime::command("process-failed 2");
    ASSERT_TRUE(pump_until([&] { return m_window->page_stopped(); }));
    EXPECT_NE(m_window->notice().find(L"The page stopped unexpectedly"), std::wstring::npos);
    auto reload = child_of_class(m_window->hwnd(), L"BUTTON", L"&Reload");
    ASSERT_TRUE(reload);
    EXPECT_EQ(::GetFocus(), reload->hwnd) << "Return or Space presses it";
    EXPECT_TRUE(has_record(R"({"op":"visible","value":false})")) << "the notice stands in place of the page";
    pump_for(1500ms);
    EXPECT_EQ(page_documents(), documents) << "the page was loaded again by itself";

    // Return presses the button that has the focus.
    ::SendMessageW(reload->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(pump_until([&] { return page_documents() > documents; }));
    EXPECT_FALSE(m_window->page_stopped());
    EXPECT_EQ(m_window->notice(), L"");
    EXPECT_FALSE(child_of_class(m_window->hwnd(), L"BUTTON", L"&Reload"));
    EXPECT_EQ(records_with(R"("op":"visible")").back(), R"({"op":"visible","value":true})");
}

// Each web error status as the error page words it (the test page is a
// development one, the program's service would be named so).
TEST_F(Win32Host, AFailedLoadShowsTheErrorPageOfNoOriginAndThePageLoadsOnceTheServerAnswers) {
    start();
    struct Case {
        int status;
        std::string_view words;
    };
    for (const Case& c : {Case{12, "Tarnwick can&#39;t reach the page&#39;s server. Check that it is running."},
                          Case{13, "Tarnwick can&#39;t reach the page&#39;s server."},
                          Case{5, "Tarnwick can&#39;t open a secure connection to the page&#39;s server."},
                          Case{0, "web error status 0"}}) {
        SCOPED_TRACE(c.status);
        const std::size_t shown = count_records(R"("op":"navigate-to-string")");
        FakeRuntime::command("serve fail " + std::to_string(c.status));
        FakeRuntime::command("key 116");  // F5
        ASSERT_TRUE(pump_until([&] { return count_records(R"("op":"navigate-to-string")") > shown; }));
        const std::string html = records_with(R"("op":"navigate-to-string")").back();
        EXPECT_NE(html.find(c.words), std::string::npos) << html;
        EXPECT_NE(html.find("Trying again in 1 s"), std::string::npos) << html;
        EXPECT_NE(html.find("http://127.0.0.1:1420/"), std::string::npos) << html;
        EXPECT_TRUE(m_window->showing_error_page());
        EXPECT_EQ(m_window->url(), "about:blank");
    }
    EXPECT_TRUE(has_record(R"({"op":"key","key":116,"control":false,"handled":true})"))
        << "the runtime's own reload does not run";

    // The error page may call nothing, bridge token or not.
    post("about:blank", R"({"kind":"invoke","id":71,"cmd":"greet","args":{}})");
    ASSERT_TRUE(pump_until([] { return page_got(R"("id":71,"ok":false)"); }));

    // The next try, 1 s later, finds the server up.
    const std::size_t documents = page_documents();
    FakeRuntime::command("serve answer");
    ASSERT_TRUE(pump_until([&] { return page_documents() > documents; }, 5s));
    pump_for(100ms);
    EXPECT_FALSE(m_window->showing_error_page());
    EXPECT_EQ(m_window->url(), page);
}

TEST_F(Win32Host, ALoadWithoutProgressShowsTheErrorPageAfterTheLimitAndTheRetryReplacesIt) {
    m_stall_limit = 1s;
    start();
    FakeRuntime::command("serve stall");
    FakeRuntime::command("key 82 ctrl");  // Ctrl+R
    ASSERT_TRUE(pump_until([] { return has_record(R"("op":"navigation-stalled")"); }));
    EXPECT_FALSE(m_window->showing_error_page());
    ASSERT_TRUE(pump_until([] { return has_record(R"("op":"navigate-to-string")"); }, 5s));
    EXPECT_TRUE(m_window->showing_error_page());
    EXPECT_NE(records_with(R"("op":"navigate-to-string")").back().find("No answer for 1 s"), std::string::npos);

    const std::size_t documents = page_documents();
    FakeRuntime::command("serve answer");
    ASSERT_TRUE(pump_until([&] { return page_documents() > documents; }, 5s));
    pump_for(1500ms);
    EXPECT_FALSE(m_window->showing_error_page()) << "the page that loaded is judged stalled";
}

// What the local server relays in the first moments waits for the page,
// which gets it once it listens.
TEST_F(Win32Host, EventsEmittedDuringTheFirstLoadReachThePageOnceItListens) {
    m_while_loading = [this] { EXPECT_TRUE(m_app->emit_all("auth:login", json::value("early"))); };
    start();
    pump_for(200ms);
    EXPECT_FALSE(page_got(R"("payload":"early")"));
    post(page, R"({"kind":"listen","id":80,"event":"auth:login"})");
    ASSERT_TRUE(pump_until([] { return page_got(R"("payload":"early")"); }));
}

TEST_F(Win32Host, OnlyF5AndCtrlRReloadThePage) {
    start();
    struct Case {
        std::string keys;
        bool reloads;
    };
    for (const Case& c : {Case{"116", true}, Case{"82 ctrl", true}, Case{"82", false}, Case{"116 ctrl", false},
                          Case{"65 ctrl", false}}) {
        SCOPED_TRACE(c.keys);
        const std::size_t loads = count_records(R"("op":"navigate")");
        FakeRuntime::command("key " + c.keys);
        pump_for(200ms);
        EXPECT_EQ(count_records(R"("op":"navigate")") > loads, c.reloads);
        const std::string key = records_with(R"("op":"key")").back();
        EXPECT_EQ(key.find(R"("handled":true)") != std::string::npos, c.reloads) << key;
    }
}

}  // namespace
}  // namespace tarnwick::host::win32

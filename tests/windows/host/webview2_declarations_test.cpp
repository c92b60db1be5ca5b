// Our WebView2 declarations against the published vtable slots and IIDs.
// The fake runtime is built from the same declarations, so it cannot catch
// a slot that is off by one: here every call goes through the declarations
// into a hand-made vtable whose entry N records N, and the expected slot
// numbers are the published ones.

#include "host/win32/webview2/com.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::host::win32::wv2 {
namespace {

// The highest slot expected below is 60, so entries 0 to 63 also catch a declaration that sits a
// few slots too far. A call beyond 63 would read past the table.
constexpr std::size_t slot_count = 64;
// The slot of the last probe that ran on this thread, or -1 when none has run since the last
// reset.
thread_local int g_last_slot = -1;

// Entry N: records N and succeeds. Under the x64 calling convention extra
// arguments in registers or the caller's stack space are harmless.
template <std::size_t N>
HRESULT STDMETHODCALLTYPE probe(void*) {
    // N is fixed for each instantiation, so the function itself knows its slot. It touches no
    // argument, which is why the cases can pass null for handlers and results; nothing is written
    // through the pointers they do pass.
    g_last_slot = static_cast<int>(N);
    return S_OK;
}

// The sequence 0, 1, ... 63 expands to probe<0>, probe<1>, ... probe<63> in that order, so an
// entry's index in the array equals the number it records.
template <std::size_t... N>
std::array<void*, slot_count> make_table(std::index_sequence<N...>) {
    return {reinterpret_cast<void*>(&probe<N>)...};
}

const std::array<void*, slot_count> g_table = make_table(std::make_index_sequence<slot_count>());

// An "object" whose first word points at the probe table, as a COM object's
// first word points at its vtable.
struct ProbeObject {
    // This has to stay the first member, and the struct must have no virtual functions of its own:
    // a virtual call reads the table's address from the object's first word.
    const void* const* vtable = g_table.data();
};

template <class I>
I* as(ProbeObject& object) {
    return reinterpret_cast<I*>(&object);
}

struct SlotCase {
    const char* method;
    int slot;
    // Makes one call through the interface under test; what the call returns is ignored, as only
    // the slot counts.
    std::function<void(ProbeObject&)> call;
};

void expect_slots(const std::vector<SlotCase>& cases) {
    for (const auto& c : cases) {
        ProbeObject object;
        // Without the reset, a call that reached no probe could pass on the number left by the
        // case before it. A mismatch does not stop the loop, so one run names all the methods that
        // are off.
        g_last_slot = -1;
        c.call(object);
        EXPECT_EQ(g_last_slot, c.slot) << c.method;
    }
}

// Slots 0 to 2 belong to IUnknown, so an interface's own methods start at 3. A selection is enough
// to find a gap: Navigate is 5 and add_NavigationStarting is 7, so leaving out the one method
// between them would make the latter record 6, and the later methods would move with it.
TEST(WebView2Declarations, WebViewMethodsSitInTheirPublishedSlots) {
    EventRegistrationToken token{};
    RECT bounds{};
    // The lambdas hold token by reference, which is sound because expect_slots makes all its calls
    // before it returns.
    expect_slots({
        {"get_Settings", 3, [](ProbeObject& o) { as<ICoreWebView2>(o)->get_Settings(nullptr); }},
        {"get_Source", 4, [](ProbeObject& o) { as<ICoreWebView2>(o)->get_Source(nullptr); }},
        {"Navigate", 5, [](ProbeObject& o) { as<ICoreWebView2>(o)->Navigate(L"x"); }},
        {"add_NavigationStarting", 7,
         [&](ProbeObject& o) { as<ICoreWebView2>(o)->add_NavigationStarting(nullptr, &token); }},
        {"add_NavigationCompleted", 15,
         [&](ProbeObject& o) { as<ICoreWebView2>(o)->add_NavigationCompleted(nullptr, &token); }},
        {"AddScriptToExecuteOnDocumentCreated", 27,
         [](ProbeObject& o) { as<ICoreWebView2>(o)->AddScriptToExecuteOnDocumentCreated(L"x", nullptr); }},
        {"ExecuteScript", 29, [](ProbeObject& o) { as<ICoreWebView2>(o)->ExecuteScript(L"x", nullptr); }},
        {"PostWebMessageAsString", 33, [](ProbeObject& o) { as<ICoreWebView2>(o)->PostWebMessageAsString(L"x"); }},
        {"add_WebMessageReceived", 34,
         [&](ProbeObject& o) { as<ICoreWebView2>(o)->add_WebMessageReceived(nullptr, &token); }},
        {"add_NewWindowRequested", 44,
         [&](ProbeObject& o) { as<ICoreWebView2>(o)->add_NewWindowRequested(nullptr, &token); }},
        {"OpenDevToolsWindow", 51, [](ProbeObject& o) { as<ICoreWebView2>(o)->OpenDevToolsWindow(); }},
        {"remove_WindowCloseRequested", 60,
         [&](ProbeObject& o) { as<ICoreWebView2>(o)->remove_WindowCloseRequested(token); }},
    });
    // get_Bounds and put_Bounds are neighbours at 5 and 6, so declaring the pair in the wrong
    // order fails both cases.
    expect_slots({
        {"Controller::put_IsVisible", 4, [](ProbeObject& o) { as<ICoreWebView2Controller>(o)->put_IsVisible(TRUE); }},
        {"Controller::get_Bounds", 5, [&](ProbeObject& o) { as<ICoreWebView2Controller>(o)->get_Bounds(&bounds); }},
        {"Controller::put_Bounds", 6, [&](ProbeObject& o) { as<ICoreWebView2Controller>(o)->put_Bounds(bounds); }},
        {"Controller::MoveFocus", 12,
         [](ProbeObject& o) {
             as<ICoreWebView2Controller>(o)->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
         }},
        {"Controller::NotifyParentWindowPositionChanged", 23,
         [](ProbeObject& o) { as<ICoreWebView2Controller>(o)->NotifyParentWindowPositionChanged(); }},
        {"Controller::Close", 24, [](ProbeObject& o) { as<ICoreWebView2Controller>(o)->Close(); }},
        {"Controller::get_CoreWebView2", 25,
         [](ProbeObject& o) { as<ICoreWebView2Controller>(o)->get_CoreWebView2(nullptr); }},
        {"Environment::CreateCoreWebView2Controller", 3,
         [](ProbeObject& o) { as<ICoreWebView2Environment>(o)->CreateCoreWebView2Controller(nullptr, nullptr); }},
        {"Environment::remove_NewBrowserVersionAvailable", 7,
         [&](ProbeObject& o) { as<ICoreWebView2Environment>(o)->remove_NewBrowserVersionAvailable(token); }},
    });
}

// Here too the count starts at 3 for each interface derived directly from IUnknown. A method name
// does not fix its slot: get_NavigationId is 9 in the starting arguments and 5 in the completed
// ones. The handlers' Invoke is their first own method, the slot through which the runtime calls
// back into the program.
TEST(WebView2Declarations, SettingsAndEventArgumentsSitInTheirPublishedSlots) {
    expect_slots({
        {"Settings::put_IsWebMessageEnabled", 6,
         [](ProbeObject& o) { as<ICoreWebView2Settings>(o)->put_IsWebMessageEnabled(TRUE); }},
        {"Settings::put_AreDevToolsEnabled", 12,
         [](ProbeObject& o) { as<ICoreWebView2Settings>(o)->put_AreDevToolsEnabled(TRUE); }},
        {"Settings::put_AreDefaultContextMenusEnabled", 14,
         [](ProbeObject& o) { as<ICoreWebView2Settings>(o)->put_AreDefaultContextMenusEnabled(TRUE); }},
        {"Settings::put_IsBuiltInErrorPageEnabled", 20,
         [](ProbeObject& o) { as<ICoreWebView2Settings>(o)->put_IsBuiltInErrorPageEnabled(TRUE); }},
        // Settings2 continues where Settings ends.
        {"Settings2::get_UserAgent", 21, [](ProbeObject& o) { as<ICoreWebView2Settings2>(o)->get_UserAgent(nullptr); }},
        {"Settings2::put_UserAgent", 22, [](ProbeObject& o) { as<ICoreWebView2Settings2>(o)->put_UserAgent(L"x"); }},
        {"WebMessageReceivedEventArgs::get_Source", 3,
         [](ProbeObject& o) { as<ICoreWebView2WebMessageReceivedEventArgs>(o)->get_Source(nullptr); }},
        {"WebMessageReceivedEventArgs::TryGetWebMessageAsString", 5,
         [](ProbeObject& o) { as<ICoreWebView2WebMessageReceivedEventArgs>(o)->TryGetWebMessageAsString(nullptr); }},
        {"NavigationStartingEventArgs::put_Cancel", 8,
         [](ProbeObject& o) { as<ICoreWebView2NavigationStartingEventArgs>(o)->put_Cancel(TRUE); }},
        {"NavigationStartingEventArgs::get_NavigationId", 9,
         [](ProbeObject& o) { as<ICoreWebView2NavigationStartingEventArgs>(o)->get_NavigationId(nullptr); }},
        {"NavigationCompletedEventArgs::get_NavigationId", 5,
         [](ProbeObject& o) { as<ICoreWebView2NavigationCompletedEventArgs>(o)->get_NavigationId(nullptr); }},
        {"NewWindowRequestedEventArgs::put_Handled", 6,
         [](ProbeObject& o) { as<ICoreWebView2NewWindowRequestedEventArgs>(o)->put_Handled(TRUE); }},
        {"NewWindowRequestedEventArgs::get_WindowFeatures", 10,
         [](ProbeObject& o) { as<ICoreWebView2NewWindowRequestedEventArgs>(o)->get_WindowFeatures(nullptr); }},
        {"EnvironmentCompletedHandler::Invoke", 3,
         [](ProbeObject& o) {
             as<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(o)->Invoke(S_OK, nullptr);
         }},
        {"WebMessageReceivedEventHandler::Invoke", 3,
         [](ProbeObject& o) { as<ICoreWebView2WebMessageReceivedEventHandler>(o)->Invoke(nullptr, nullptr); }},
    });
}

TEST(WebView2Declarations, IidsReadAsTheirRegistryTexts) {
    EXPECT_TRUE(IsEqualIID(iid_of<IUnknown>, IID_IUnknown));
    // The text form is 76eceacb-0462-4d94-ac83-423a6793775e. Its first three groups are the
    // numbers Data1 to Data3, while the last two are the eight bytes of Data4 in reading order, so
    // a mistake in byte order shows up in one part or the other.
    const IID web_view = iid_of<ICoreWebView2>;
    EXPECT_EQ(web_view.Data1, 0x76eceacbUL);
    EXPECT_EQ(web_view.Data2, 0x0462);
    EXPECT_EQ(web_view.Data3, 0x4d94);
    const std::array<unsigned char, 8> tail{0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e};
    for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(web_view.Data4[i], tail[i]) << i;
    // Every interface has an IID of its own.
    const std::array<IID, 12> all{iid_of<ICoreWebView2Environment>,
                                  iid_of<ICoreWebView2Controller>,
                                  iid_of<ICoreWebView2>,
                                  iid_of<ICoreWebView2Settings>,
                                  iid_of<ICoreWebView2Settings2>,
                                  iid_of<ICoreWebView2WebMessageReceivedEventArgs>,
                                  iid_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>,
                                  iid_of<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>,
                                  iid_of<ICoreWebView2WebMessageReceivedEventHandler>,
                                  iid_of<ICoreWebView2NavigationStartingEventHandler>,
                                  iid_of<ICoreWebView2NavigationCompletedEventHandler>,
                                  iid_of<ICoreWebView2NewWindowRequestedEventHandler>};
    // Compares each pair once, 12 * 11 / 2 = 66 in all. Two interfaces sharing an IID, as after a
    // copied line, would make QueryInterface answer for the wrong one.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(IsEqualIID(all[i], all[j])) << i << " " << j;
}

// Follows one handler through the COM rules the runtime relies on: which interfaces it answers to,
// how it counts, and that it can still be invoked after the extra references are gone.
TEST(WebView2Handlers, AnswerTheirOwnInterfaceAndIUnknownOnlyAndCountReferences) {
    int calls = 0;
    auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT code, LPCWSTR result) {
        ++calls;
        EXPECT_EQ(code, S_OK);
        EXPECT_STREQ(result, L"null");
        return S_OK;
    });
    // A successful QueryInterface adds a reference for its caller. The ComPtr takes that reference
    // over, and resetting it later gives it back.
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> same;
    EXPECT_EQ(handler->QueryInterface(iid_of<ICoreWebView2ExecuteScriptCompletedHandler>,
                                      reinterpret_cast<void**>(same.put())),
              S_OK);
    EXPECT_EQ(same.get(), handler.get());
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.put())), S_OK);
    // Starts as a non-null value so that the check below proves the refusal wrote null, as COM
    // requires, and did not merely leave the variable alone.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(iid_of<ICoreWebView2>, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // Three references now: ours and the two answers.
    EXPECT_EQ(handler->AddRef(), 4u);
    // Both calls return the new count: AddRef goes from 3 to 4, and this Release goes back to 3.
    EXPECT_EQ(handler->Release(), 3u);
    // Leaves one reference, held by handler, so the Invoke below runs on an object that must not
    // have been destroyed yet.
    same.reset();
    unknown.reset();
    EXPECT_EQ(handler->Invoke(S_OK, L"null"), S_OK);
    EXPECT_EQ(calls, 1);
}

TEST(WebView2Handlers, AnExceptionBecomesAFailureAtTheBoundary) {
    // The caller of Invoke is on the other side of a COM interface, where a C++ exception must not
    // pass, so the handler has to turn it into an HRESULT. The lambda names its return type
    // because a body that only throws would be deduced as void.
    auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("no"); });
    EXPECT_EQ(handler->Invoke(S_OK, L"id"), E_FAIL);
}

}  // namespace
}  // namespace tarnwick::host::win32::wv2

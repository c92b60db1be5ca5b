/*
 * Gives the compiler the binary shape of the WebView2 objects, so that calls and callbacks cross
 * between Tarnwick and the runtime as plain vtable calls. Control starts at an entry point, whose
 * handler receives an environment; that creates a controller through a second handler, and the
 * controller hands out the web view and, through it, the settings. Events then come back through
 * Invoke of handlers registered with add_ methods, each with an argument object to question. The
 * iid_of constants tie every declared shape to the identity that QueryInterface compares. A method
 * moved, dropped or retyped here still compiles, but later calls land in the wrong slot.
 */
#pragma once

// The WebView2 COM interfaces that Tarnwick uses, declared here from their
// published IIDs and vtable orders (docs/windows.md says where the facts
// come from and how sure they are). The program's backend and the tests'
// fake runtime are both built from this one file.
//
// Rules that keep these declarations binary-compatible with the runtime,
// which is built with another compiler:
// - Each interface derives from IUnknown alone and lists its methods in slot
//   order, every one pure virtual. A method a program never calls is still
//   declared, because it holds a slot.
// - No destructor (a virtual one would add two slots under g++'s ABI), no
//   overloads, no data members.
// - STDMETHODCALLTYPE on every method (a no-op on x64, required on x86).
// - IIDs are explicit constants (iid_of<I>): mingw's MIDL_INTERFACE drops
//   uuid attributes, and __uuidof of an undeclared type fails only at link.
// - Enumerations are 32-bit.
// - Out strings (LPWSTR*) are CoTaskMemAlloc'ed: the receiver frees them.
//   Out interface pointers come back AddRef'ed: the receiver releases them.

#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>
#include <string_view>

namespace tarnwick::host::win32::wv2 {

// An IID from its registry text ("b96d755e-0319-4e92-a296-23436f46a1fc"),
// at compile time: the constants below are copied as text, which is easier
// to check against their source than bytes.
consteval IID parse_iid(std::string_view text) {
    // Reads a run of hexadecimal digits starting at a text offset, most significant first. For
    // "4e" the first pass leaves 0x4, the second shifts it to 0x40 and adds 14, giving 0x4e.
    auto hex = [&](std::size_t at, std::size_t digits) {
        // The longest run asked for below is 8 digits, 32 bits, so the 64-bit accumulator cannot
        // overflow.
        std::uint64_t value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            const char c = text[i];
            value <<= 4;
            // Both letter cases are accepted. A hyphen in a digit position matches none of the
            // ranges and reaches the throw, which in a consteval function stops the build instead
            // of raising an exception at run time.
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint64_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint64_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint64_t>(c - 'A' + 10);
            else
                throw "an IID holds hexadecimal digits only";
        }
        return value;
    };
    // The length is tested first, so the four index reads after it stay inside the text. 32 digits
    // and 4 hyphens make 36 characters; registry text with its braces would be 38 and is rejected.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "an IID is 8-4-4-4-12 hexadecimal digits";
    IID iid{};
    // The offsets step over the hyphens: the groups start at 0, 9, 14, 19 and 24. Each run is
    // exactly as wide as its field (8 digits for 32 bits, 4 for 16, 2 for 8), so the casts lose
    // nothing.
    iid.Data1 = static_cast<unsigned long>(hex(0, 8));
    iid.Data2 = static_cast<unsigned short>(hex(9, 4));
    iid.Data3 = static_cast<unsigned short>(hex(14, 4));
    // Data1 to Data3 are integers, but Data4 is an array of bytes in reading order, so the last
    // two groups are taken two digits at a time. A fourth group of "b6b5" gives 0xb6 and then
    // 0xb5.
    iid.Data4[0] = static_cast<unsigned char>(hex(19, 2));
    iid.Data4[1] = static_cast<unsigned char>(hex(21, 2));
    // The last group fills Data4[2] to Data4[7]: i = 0 reads offsets 24 and 25, i = 5 reads 34 and
    // 35, the end of the text.
    for (std::size_t i = 0; i < 6; ++i) iid.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
    return iid;
}

// The IID of interface I (specialised below for every interface here).
template <class I>
inline constexpr IID iid_of = {};

// Tells MoveFocus how focus enters the page. NEXT and PREVIOUS carry on a Tab or Shift+Tab walk
// through the host's own controls, so that the page can start at its first or last element;
// PROGRAMMATIC has no direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Why a navigation failed (NavigationCompleted). An HTTP error status on
// the main document comes as a failure too, most often as UNKNOWN.
enum COREWEBVIEW2_WEB_ERROR_STATUS : std::int32_t {
    // The numbers are what the runtime writes through get_WebErrorStatus, so they must not be
    // renumbered. With a fixed underlying type a number outside this list is still a valid value
    // of the enum, so a switch over it needs a default.
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    // Values 1 to 5 are the certificate failures; the connection failures start at 6.
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    // Also reported for a navigation that the host cancelled or that another navigation replaced,
    // so it does not by itself mean that the page is unreachable.
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
};

// A key press the web view offers its host before the page gets it
// (AcceleratorKeyPressed).
enum COREWEBVIEW2_KEY_EVENT_KIND : std::int32_t {
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    // The SYSTEM kinds match WM_SYSKEYDOWN and WM_SYSKEYUP: keys pressed with Alt held, and F10. A
    // shortcut such as Alt+Left therefore arrives as 2, not as KEY_DOWN.
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// The runtime fills this through a pointer, so field order and widths are part of the binary
// contract: six 4-byte fields, 24 bytes. Turning a BOOL into a C++ bool would shift what follows
// it and let the runtime write past the end.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    // The menu key is Alt.
    BOOL IsMenuKeyDown;
    // TRUE on a key-down means that the key was already held, that is, auto-repeat; a shortcut
    // that should run once per press can test it.
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// Which process of the runtime ended or hangs (ProcessFailed). The browser
// process takes the environment and every web view with it; a render
// process only the page.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::int32_t {
    // After this one a reload is not enough: the environment, the controller and the web view all
    // have to be created again.
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    // The process still exists and may recover, unlike the exited kinds around it.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    // Later runtimes report kinds above 3, so code that handles this enum must cope with a number
    // that has no name here.
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
};

// Only passed through by methods Tarnwick never calls.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : std::int32_t {};
// Needs no enumerators, but its size must be known because it is passed by value: the fixed
// underlying type makes it one 32-bit argument.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t {};

// Declared ahead because the definitions refer to each other in a circle: handlers take the web
// view and the argument objects, while the web view's add_ methods take the handlers.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;  // its methods are not called
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;

// Interfaces that only appear as parameters of methods Tarnwick never calls:
// incomplete types are enough for their slots.
struct ICoreWebView2WebResourceResponse;
// To use one of these, define it with its Invoke and give it an iid_of specialisation. Handler
// deduces its callable's parameters from &Interface::Invoke, which does not compile on an
// incomplete type.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;

// --- Handlers the program implements (slot 3 is Invoke) ---

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Look at error_code before using environment. The pointer is borrowed for the length of the
    // call; to keep it, take a reference with ComPtr::share, since adopt would later release a
    // reference that was never taken.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* environment) = 0;
};

// Receives the outcome of CreateCoreWebView2Controller, under the same borrowing rule as the
// environment handler above.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // The result is JSON, not plain text: a script that yields the string abc arrives as "abc"
    // with its quotes, and one that yields undefined arrives as null. As an LPCWSTR argument the
    // text is borrowed: copy it to keep it, and do not free it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_json) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // The id is the only key that RemoveScriptToExecuteOnDocumentCreated accepts, so copy it here
    // if the script is ever to be removed.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // The argument object belongs to this one event; read the source and the message before
    // returning.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Serves two events, add_NavigationStarting for the main document and add_FrameNavigationStarting
// for frames. Nothing in Invoke's parameters tells them apart, so give each event its own handler
// object when they need different treatment.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// The runtime reads the answer from args once Invoke returns, so put_Handled and put_NewWindow
// have to be called before that, unless a deferral was taken.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// Raised when a new top-level document starts to load, before its scripts
// run (not for a same-document navigation).
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // The argument type stays incomplete in these declarations, so a handler can receive the
    // pointer but not call anything through it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Its sender is the controller, not the web view.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    // Invoked synchronously while the key press waits for an answer, so put_Handled counts only
    // when called before Invoke returns. Long work here holds up the keyboard.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// --- Runtime objects ---

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    // Check this before acting on a key: presses and releases both raise the event, so a shortcut
    // matched on the virtual key alone would run twice.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) = 0;
    // A Win32 VK_ code without modifiers; the state of Ctrl or Shift has to be asked from the
    // system, for instance with GetKeyState.
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
    // The lParam of the underlying key message, still packed: 0x40000001 means a repeat count of 1
    // (the low 16 bits) with the key already down (bit 30). get_PhysicalKeyStatus gives the same
    // facts unpacked.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // TRUE keeps the key from the page (and from the runtime's own
    // shortcuts, such as its reload on F5).
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // The kind decides how much has to be rebuilt, from reloading a page to creating a new
    // environment.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

// The first object the runtime hands out, and the source of controllers.
struct ICoreWebView2Environment : IUnknown {
    // Asynchronous: a success code says only that the request was accepted, and the controller or
    // the error comes to handler later. Both paths need handling, since a call that fails at once
    // does not deliver a controller.
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                                LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    // The pattern of every event here: add_ writes a token through the pointer and the matching
    // remove_ takes it back by value. The token has to be stored to unregister, and it has meaning
    // only for the same event on the same object.
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// The host's side of a web view: place, visibility, focus, keyboard and lifetime, while the
// content belongs to ICoreWebView2. Its methods fill slots 3 to 25, which is a quick check after
// an edit.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in client coordinates of the parent window and holds edges, not a size:
    // left 10 and right 110 make it 100 wide. It does not follow the parent, so the host sets it
    // again when its window is resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    // 1.0 stands for 100 percent.
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Applies both in one call, so the page does not pass through a state in which only one of
    // them has changed.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    // Raised when Tab walks out of the page, which lets a host move focus on to its own controls.
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    // Registered on the controller, so it goes away with the controller and must be added again to
    // a new one.
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    // Needed when the host window moves without a change of size: the bounds stay equal, but
    // popups and other things placed by screen position would otherwise appear at the old place.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the web view down at a definite moment. Releasing the program's own pointers is no
    // substitute, because a handler or another holder may still own a reference that keeps the
    // controller alive.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The web view comes back with a reference for the caller, so receive it with ComPtr::put,
    // which takes that reference over.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// The page itself: navigation, scripts, messages and their events. Its methods fill slots 3 to 60;
// get_Settings is the first and remove_WindowCloseRequested the last.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns before anything has loaded; success or failure of the load arrives with
    // NavigationCompleted. Handlers that must see the first navigation have to be added before
    // this call. The text must be a full URI with its scheme.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    // The html brings no address of its own, so relative links in it have no base to resolve
    // against.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // Navigations inside frames are reported here and not by NavigationStarting, so a rule on
    // where pages may go needs both events to cover frames too.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    // The way to learn that a runtime process is gone; the handler's args say which kind.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Affects documents created after the registration, not the one already showing. Registration
    // is asynchronous, so navigate after the handler has run when the first page depends on the
    // script. The script also runs in child frames.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs in the document that is current at that time; the value of the last expression goes to
    // handler as JSON.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                                     ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The text must be valid JSON, and the page receives the parsed value: for {"a":1} its event
    // data is an object whose a is 1. PostWebMessageAsString would deliver the same seven
    // characters as a string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    // Delivers what the page posts through window.chrome.webview.postMessage, provided that
    // IsWebMessageEnabled is on.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR event_name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Raised for window.open and for links that ask for a new window; without a handler the
    // runtime opens a window itself.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // Pages can reach the object only while AreHostObjectsAllowed is on in the settings.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
    // Adding the handler is not enough: the event is raised for requests that match a filter set
    // with AddWebResourceRequestedFilter.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    // A page's window.close() only raises this event; closing the host window is left to the
    // program.
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Nine switches, each a getter followed by its setter, in slots 3 to 20. Set them before the first
// Navigate, since a change can wait for the next navigation before it reaches the page.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
    // Turns off the page's own scripts; ExecuteScript still works.
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
    // With this off the runtime shows no alert, confirm or prompt box, and ScriptDialogOpening is
    // raised in their place.
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    // Governs zooming by the user, such as Ctrl with the mouse wheel; put_ZoomFactor on the
    // controller works either way.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
    // With this off a failed navigation leaves a blank page, so the host has to show the error
    // itself.
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Continues Settings at slot 21. Runtimes older than 1.0.864.35 answer
// E_NOINTERFACE when asked for it.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    // Slots 21 and 22. Reach them through as<ICoreWebView2Settings2>() on the settings pointer,
    // and test the result for null before use; a plain cast would call past the end of an older
    // runtime's vtable.
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* user_agent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR user_agent) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The URL of the document that posted the message.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for any posted value, in JSON form: the string hi comes back as "hi" with its quotes.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // E_INVALIDARG when the page posted something other than a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    // A server redirect raises NavigationStarting again under the same NavigationId, with this set
    // to TRUE, so one navigation can reach the handler more than once.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // TRUE stops the navigation; it has to be set before Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // The same number comes back from the NavigationCompleted args, which lets a handler ignore
    // the end of a navigation that a newer one has replaced.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // get_WebErrorStatus explains the failure when this is FALSE.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Gives the runtime a web view of the host's to load the requested page in, instead of a
    // popup.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;
    // Handled alone (no NewWindow) opens nothing; neither set lets the
    // runtime open a popup of its own.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    // Keeps the request open after Invoke has returned, for a host that must first create a web
    // view, which is itself asynchronous. ICoreWebView2Deferral has to be defined before its
    // methods can be called.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;
};

// COM's own fixed identity for IUnknown, which Implements answers besides the interface it
// implements. Every interface used with as() or Implements needs a specialisation in this list:
// without one the primary template still compiles, but with an IID that does not identify the
// interface.
template <>
inline constexpr IID iid_of<IUnknown> = parse_iid("00000000-0000-0000-c000-000000000046");
template <>
inline constexpr IID iid_of<ICoreWebView2Environment> = parse_iid("b96d755e-0319-4e92-a296-23436f46a1fc");
template <>
inline constexpr IID iid_of<ICoreWebView2Controller> = parse_iid("4d00c0d1-9434-4eb6-8078-8697a560334f");
template <>
inline constexpr IID iid_of<ICoreWebView2> = parse_iid("76eceacb-0462-4d94-ac83-423a6793775e");
template <>
inline constexpr IID iid_of<ICoreWebView2Settings> = parse_iid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
// Passed to QueryInterface by ComPtr::as, where an older runtime's refusal turns into a null
// pointer.
template <>
inline constexpr IID iid_of<ICoreWebView2Settings2> = parse_iid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
// For argument objects the constant lets Implements build one that answers QueryInterface, as a
// fake runtime needs.
template <>
inline constexpr IID iid_of<ICoreWebView2WebMessageReceivedEventArgs> =
    parse_iid("0f99a40c-e962-4207-9e92-e3d542eff849");
template <>
inline constexpr IID iid_of<ICoreWebView2NavigationStartingEventArgs> =
    parse_iid("5b495469-e119-438a-9b18-7604f25f2e49");
template <>
inline constexpr IID iid_of<ICoreWebView2NavigationCompletedEventArgs> =
    parse_iid("30d68b7d-20d9-4752-a9ca-ec8448fbb5c1");
template <>
inline constexpr IID iid_of<ICoreWebView2NewWindowRequestedEventArgs> =
    parse_iid("34acb11c-fc37-4418-9132-f9c21d1eafb9");
// For handlers the question comes from the other side: the runtime may ask the program's object
// for this IID, and Implements compares it with this constant. A wrong digit would make the
// handler answer E_NOINTERFACE.
template <>
inline constexpr IID iid_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> =
    parse_iid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
template <>
inline constexpr IID iid_of<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> =
    parse_iid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
template <>
inline constexpr IID iid_of<ICoreWebView2ExecuteScriptCompletedHandler> =
    parse_iid("49511172-cc67-4bca-9923-137112f4c4cc");
template <>
inline constexpr IID iid_of<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> =
    parse_iid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
template <>
inline constexpr IID iid_of<ICoreWebView2WebMessageReceivedEventHandler> =
    parse_iid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
template <>
inline constexpr IID iid_of<ICoreWebView2NavigationStartingEventHandler> =
    parse_iid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
template <>
inline constexpr IID iid_of<ICoreWebView2NavigationCompletedEventHandler> =
    parse_iid("d33a35bf-1c49-4f98-93ab-006e0533fe1c");
template <>
inline constexpr IID iid_of<ICoreWebView2NewWindowRequestedEventHandler> =
    parse_iid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
template <>
inline constexpr IID iid_of<ICoreWebView2ContentLoadingEventHandler> =
    parse_iid("364471e7-f2be-4910-bdba-d72077d51c4b");
template <>
inline constexpr IID iid_of<ICoreWebView2ProcessFailedEventHandler> = parse_iid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
template <>
inline constexpr IID iid_of<ICoreWebView2ProcessFailedEventArgs> = parse_iid("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
template <>
inline constexpr IID iid_of<ICoreWebView2AcceleratorKeyPressedEventHandler> =
    parse_iid("b29c7e28-fa79-41a8-8e44-65811c76dcb2");
template <>
inline constexpr IID iid_of<ICoreWebView2AcceleratorKeyPressedEventArgs> =
    parse_iid("9f760f8a-fb79-42be-9990-7b56900fa9c7");

// The entry points. The official loader DLL (WebView2Loader.dll) exports
// CreateCoreWebView2EnvironmentWithOptions; the runtime's own DLL
// (EmbeddedBrowserWebView.dll) exports the undocumented internal call that
// the loader makes, whose first argument is always 1 and whose second says
// whether the runtime is installed (0) or a fixed-version copy (1).
using CreateEnvironmentWithOptionsFn =
    HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using CreateEnvironmentInternalFn =
    HRESULT(STDMETHODCALLTYPE*)(BOOL always_one, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Goes with CreateEnvironmentWithOptionsFn: entry_point casts whatever it finds under this name to
// that type unchecked, so name and signature must change together. Narrow text, because
// GetProcAddress takes no wide names.
inline constexpr const char* loader_export = "CreateCoreWebView2EnvironmentWithOptions";
// Goes with CreateEnvironmentInternalFn in the same way. If the DLL lacks this export,
// GetProcAddress fails with error 127, which hresult_from_win32 turns into 0x8007007F;
// means_runtime_missing accepts that code, so start_runtime reports the runtime as missing.
inline constexpr const char* runtime_export = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace tarnwick::host::win32::wv2

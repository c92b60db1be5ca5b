// Finding and starting the WebView2 runtime without the vendor's loader:
// the registry discovery, the loader DLL beside the program, the failures
// that mean "no runtime", and the fake runtime's environment and controller
// reached through the runtime's own entry point, with every object released
// at the end.

#include "host/win32/webview2/loader.hpp"

#include <windows.h>

#include "host_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <thread>

namespace tarnwick::host::win32::wv2 {
namespace {

using testing::Apartment;
using testing::FakeRuntime;
using testing::pump_for;
using testing::pump_until;
using testing::RegisteredRuntime;

namespace fs = std::filesystem;

using test::TempDir;

// These tests own the current user's registration of the stable runtime;
// a machine with a runtime of its own in HKLM would find that one instead.
class RuntimeDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& place : runtime_registry_places()) {
            // Places under the current user are left alone, since the tests write and remove that
            // registration themselves.
            if (place.hive != HKEY_LOCAL_MACHINE) continue;
            HKEY key = nullptr;
            if (::RegOpenKeyExW(place.hive, place.key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
                ::RegCloseKey(key);
                // Returns from SetUp at once, and the test body is then not run; that is why the
                // key is closed first.
                GTEST_SKIP() << "a WebView2 runtime is installed for the whole machine";
            }
        }
    }
    // As a member it is built before SetUp and destroyed after the test body, so the body's COM
    // pointers are released while the apartment still exists.
    Apartment m_apartment;
};

TEST_F(RuntimeDiscovery, NoRegistrationMeansTheRuntimeIsMissing) {
    auto found = find_installed_runtime();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().code, runtime_not_found);
    EXPECT_TRUE(means_runtime_missing(found.error().code));
    // 0x80070002 is the HRESULT form of the Windows error "file not found".
    EXPECT_NE(describe_hresult(found.error().code).find("0x80070002"), std::string::npos);
}

TEST_F(RuntimeDiscovery, ARegisteredFolderWithoutTheDllOrTooOldIsPassedOver) {
    TempDir folder;
    {
        const fs::path empty = folder.path() / "121.0.0.0";
        fs::create_directories(empty);
        RegisteredRuntime registered(empty);
        auto found = find_installed_runtime();
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().code, runtime_not_found);
        EXPECT_EQ(found.error().problem, RuntimeProblem::missing);
        EXPECT_NE(found.error().detail.find("without the runtime DLL"), std::string::npos) << found.error().detail;
    }
    {
        const fs::path old = folder.path() / "85.0.564.40";
        fs::create_directories(old / "EBWebView" / "x64");
        fs::copy_file(testing::fake_runtime_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                      old / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
        RegisteredRuntime registered(old);
        auto found = find_installed_runtime();
        ASSERT_FALSE(found.has_value());
        EXPECT_NE(found.error().detail.find("older than"), std::string::npos) << found.error().detail;
        // The user is told to update, not to install.
        EXPECT_EQ(found.error().problem, RuntimeProblem::too_old);
        EXPECT_EQ(found.error().version, L"85.0.564.40");
    }
}

TEST_F(RuntimeDiscovery, TheRegisteredFolderIsReadWithOrWithoutATrailingBackslash) {
    for (const std::wstring ending : {L"", L"\\", L"\\\\"}) {
        RegisteredRuntime registered(testing::fake_runtime_folder().wstring() + ending);
        auto found = find_installed_runtime();
        ASSERT_TRUE(found.has_value()) << found.error().detail;
        EXPECT_EQ(found->version, L"120.0.2210.91");
        EXPECT_TRUE(fs::exists(found->dll));
    }
}

// A WebView2Loader.dll beside the program that cannot be loaded (damaged,
// or built for another architecture) must not hide the installed runtime.
TEST_F(RuntimeDiscovery, ALoaderBesideTheProgramThatFailsFallsBackToTheInstalledRuntime) {
    ASSERT_EQ(m_apartment.result(), S_OK);
    TempDir folder;
    std::ofstream(folder.path() / "WebView2Loader.dll") << "not a DLL";
    bool called = false;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&](HRESULT, ICoreWebView2Environment*) {
            called = true;
            return S_OK;
        });
    {
        // Without an installed runtime: missing, and the detail says the
        // loader was tried, in words without a placeholder.
        auto started = start_runtime(folder.path(), folder.path() / "profile", handler);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().problem, RuntimeProblem::missing);
        EXPECT_NE(started.error().detail.find("WebView2Loader.dll"), std::string::npos) << started.error().detail;
        EXPECT_EQ(started.error().detail.find('%'), std::string::npos) << started.error().detail;
    }
    RegisteredRuntime registered(testing::fake_runtime_folder());
    auto started = start_runtime(folder.path(), folder.path() / "profile", handler);
    ASSERT_TRUE(started.has_value()) << started.error().detail;
    EXPECT_EQ(started->kind, RuntimeEntry::Kind::runtime);
    EXPECT_EQ(started->version, L"120.0.2210.91");
    EXPECT_TRUE(pump_until([&] { return called; }));
    handler.reset();
    pump_for(std::chrono::milliseconds(50));
    FakeRuntime::clear_records();
}

TEST(RuntimeErrors, TheirTextsNameWhatFailedWithoutPlaceholders) {
    const std::string text = describe_hresult(static_cast<HRESULT>(0x800700C1), L"C:\\Tarnwick\\WebView2Loader.dll");
    EXPECT_EQ(text.rfind("0x800700C1 (", 0), 0u) << text;
    EXPECT_NE(text.find("C:\\Tarnwick\\WebView2Loader.dll"), std::string::npos) << text;
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
}

TEST_F(RuntimeDiscovery, TheRegisteredRuntimeGivesAnEnvironmentAndAControllerLaterOnThisThread) {
    ASSERT_EQ(m_apartment.result(), S_OK);
    RegisteredRuntime registered(testing::fake_runtime_folder());
    auto found = find_installed_runtime();
    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(found->kind, RuntimeEntry::Kind::runtime);
    EXPECT_EQ(found->version, L"120.0.2210.91");

    TempDir profile;
    bool environment_called = false;
    ComPtr<ICoreWebView2Environment> environment;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&](HRESULT code, ICoreWebView2Environment* created) {
            environment_called = true;
            EXPECT_EQ(code, S_OK);
            environment = ComPtr<ICoreWebView2Environment>::share(created);
            return S_OK;
        });
    auto started = start_environment(*found, profile.path(), handler);
    ASSERT_TRUE(started.has_value()) << describe_hresult(started.error().code);
    EXPECT_FALSE(environment_called) << "the runtime answers through the message loop";
    ASSERT_TRUE(pump_until([&] { return environment_called; }));
    ASSERT_TRUE(environment);

    const auto records = FakeRuntime::records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_NE(records[0].find(R"("first":1,"runtime_type":0)"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find(profile.path().filename().string()), std::string::npos)
        << "the user data folder is passed on";
    EXPECT_EQ(records[1], R"({"op":"handler-checked","ok":true})");

    HWND parent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(parent);
    ComPtr<ICoreWebView2Controller> controller;
    auto controller_handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&](HRESULT code, ICoreWebView2Controller* created) {
            EXPECT_EQ(code, S_OK);
            controller = ComPtr<ICoreWebView2Controller>::share(created);
            return S_OK;
        });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(parent, controller_handler.get()), S_OK);
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(controller); }));
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(controller->get_CoreWebView2(view.put()), S_OK);
    CoTaskString source;
    ASSERT_EQ(view->get_Source(source.put()), S_OK);
    EXPECT_EQ(source.view(), L"about:blank");

    EXPECT_GT(FakeRuntime::live_objects(), 0);
    EXPECT_EQ(controller->Close(), S_OK);
    EXPECT_EQ(view->Navigate(L"https://example.com/"), E_UNEXPECTED) << "most calls fail after Close";
    view.reset();
    controller.reset();
    environment.reset();
    controller_handler.reset();
    EXPECT_EQ(FakeRuntime::live_objects(), 0);
    ::DestroyWindow(parent);
    FakeRuntime::clear_records();
}

TEST_F(RuntimeDiscovery, TheRuntimeRefusesAThreadThatIsNoSingleThreadedApartment) {
    RegisteredRuntime registered(testing::fake_runtime_folder());
    auto found = find_installed_runtime();
    ASSERT_TRUE(found.has_value());
    HRESULT refused = S_OK;
    // Needs a thread of its own: the fixture has already made the test's thread single-threaded,
    // and a thread's apartment cannot be switched while it is in use.
    std::thread worker([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [](HRESULT, ICoreWebView2Environment*) { return S_OK; });
        auto started = start_environment(*found, {}, handler);
        refused = started ? S_OK : started.error().code;
        ::CoUninitialize();
    });
    // After the join, refused can be read without a lock. It would still be S_OK if the start had
    // been accepted, and the check below would fail.
    worker.join();
    EXPECT_EQ(refused, RPC_E_CHANGED_MODE);
    EXPECT_FALSE(means_runtime_missing(refused));
}

TEST(RuntimeVersion, IsComparedPartByPart) {
    struct Case {
        const wchar_t* version;
        bool usable;
    };
    for (const auto& c : {Case{L"86.0.616.0", true}, Case{L"131.0.2903.86", true}, Case{L"86.0.616.1", true},
                          Case{L"86.0.615.99", false}, Case{L"85.9.999.9", false}, Case{L"100", true}, Case{L"", false},
                          Case{L"not a version", false}})
        EXPECT_EQ(version_at_least(c.version, minimum_runtime_version), c.usable)
            << std::string(c.version, c.version + std::wcslen(c.version));
}

}  // namespace
}  // namespace tarnwick::host::win32::wv2

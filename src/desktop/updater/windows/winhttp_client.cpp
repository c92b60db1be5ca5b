// HttpClient over WinHTTP, the system's own HTTP client: one session per
// request, used synchronously on the calling thread.

#include "desktop/updater/http_client.hpp"

#include <windows.h>
// windows.h first: winhttp.h relies on its types.
#include <winhttp.h>

#include "platform/windows/system_message.hpp"

#include <array>
#include <limits>
#include <memory>
#include <type_traits>

namespace tarnwick::desktop::updater {
namespace {

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using unique_internet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, InternetCloser>;

constexpr std::size_t read_buffer_size = 64 * 1024;

// WinHTTP's own codes (12001 to 12199) have their texts in winhttp.dll, not
// in the system's message table.
std::string winhttp_message(DWORD code) {
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t* raw = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
            ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
        const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(raw, &::LocalFree);
        if (length > 0 && raw != nullptr) {
            std::wstring_view text(raw, length);
            while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
                text.remove_suffix(1);
            return platform::windows::to_utf8(text);
        }
        return "WinHTTP error " + std::to_string(code);
    }
    return platform::windows::system_message(code);
}

// A time-out is a stall: no byte arrived for the whole time-out (resolving,
// connecting, waiting for the answer or for the next piece of the body).
// Windows reports its own code; wine's WinHTTP passes on the socket's.
bool is_time_out(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// The failure of the WinHTTP call just made.
Error transfer_error(const HttpRequest& request) {
    const DWORD code = ::GetLastError();
    Error error(is_time_out(code)
                    ? "the transfer stalled: no data for " + std::to_string(request.stall_timeout.count()) + " s"
                    : winhttp_message(code));
    error.code = std::error_code(static_cast<int>(code), std::system_category());
    return error;
}

// A header given as a number, or nothing when it is absent or unreadable.
std::optional<std::uint64_t> content_length(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    std::uint64_t value = 0;
    const std::wstring_view digits(text, size / sizeof(wchar_t));
    if (digits.empty()) return std::nullopt;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - L'0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

class WinHttpClient final : public HttpClient {
public:
    Result<HttpResponse> get(const HttpRequest& request, const HeadHandler& on_head,
                             const ChunkHandler& on_chunk) override {
        const std::wstring url = platform::windows::to_wide(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        if (url.empty() || !::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
            return fail("the URL cannot be read: " + request.url);
        // WinHTTP speaks only http and https, and by default it does not
        // follow a redirect from https to http.
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
            return fail("only http and https URLs are fetched: " + request.url);
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                    std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

        // No agent of the session's own: a request that wants a User-Agent
        // names it among its headers.
        unique_internet session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                              WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session)  // before Windows 8.1, the proxy settings of WinHTTP's own configuration
            session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) return std::unexpected(transfer_error(request));
        const int timeout_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
            std::chrono::duration_cast<std::chrono::milliseconds>(request.stall_timeout).count(),
            std::numeric_limits<int>::max()));
        if (!::WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms))
            return std::unexpected(transfer_error(request));

        unique_internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!connection) return std::unexpected(transfer_error(request));
        const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        unique_internet http(::WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                  WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!http) return std::unexpected(transfer_error(request));
        // The wait for the answer's head has its own time-out (90 s by
        // default); it is a stall like any other.
        DWORD response_timeout = static_cast<DWORD>(timeout_ms);
        ::WinHttpSetOption(http.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                           sizeof response_timeout);

        std::wstring headers;
        for (const auto& [name, value] : request.headers)
            headers += platform::windows::to_wide(name) + L": " + platform::windows::to_wide(value) + L"\r\n";
        if (!headers.empty() &&
            !::WinHttpAddRequestHeaders(http.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return std::unexpected(transfer_error(request));

        if (!::WinHttpSendRequest(http.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !::WinHttpReceiveResponse(http.get(), nullptr))
            return std::unexpected(transfer_error(request));

        HttpResponse response;
        DWORD status = 0;
        DWORD status_size = sizeof status;
        if (!::WinHttpQueryHeaders(http.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
            return std::unexpected(transfer_error(request));
        response.status = status;
        response.content_length = content_length(http.get());
        if (!response.success()) return response;  // its body is not read
        if (on_head) {
            if (auto accepted = on_head(response); !accepted) return std::unexpected(accepted.error());
        }

        std::array<std::uint8_t, read_buffer_size> buffer;
        for (;;) {
            DWORD read = 0;
            if (!::WinHttpReadData(http.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read))
                return std::unexpected(transfer_error(request));
            if (read == 0) break;  // the whole body is in
            if (on_chunk) {
                if (auto taken = on_chunk(std::span<const std::uint8_t>(buffer.data(), read)); !taken)
                    return std::unexpected(taken.error());
            }
        }
        return response;
    }
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client() { return std::make_shared<WinHttpClient>(); }

}  // namespace tarnwick::desktop::updater

/*
 * Turns raw RGBA pixels into an HICON. The length is checked against the size first, then the
 * pixels are copied into a colour bitmap with red and blue swapped, and Windows builds the icon
 * from that and a blank mask.
 */
#include "host/win32/icon.hpp"

#include "host/win32/strings.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace tarnwick::host::win32 {
namespace {

// HBITMAP is a pointer type, so unique_ptr can own it; the early returns below then free the
// bitmaps made so far.
struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

}  // namespace

Result<HICON> make_icon(std::span<const std::uint8_t> rgba, std::uint32_t size) {
    // Widened before multiplying, so that a 64-bit size_t does not wrap: a size of 32 needs 32 *
    // 32 * 4 = 4096 bytes.
    const std::size_t expected = static_cast<std::size_t>(size) * size * 4;
    if (size == 0 || rgba.size() != expected)
        return fail("the window icon must be " + std::to_string(size) + "x" + std::to_string(size) + " RGBA (" +
                    std::to_string(expected) + " bytes), got " + std::to_string(rgba.size()) + " bytes");

    // A top-down 32-bit DIB with alpha: Windows wants the bytes as BGRA.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(size);
    // A negative height puts the top row first, as in the input; a positive one would show the
    // icon upside down.
    header.bV5Height = -static_cast<LONG>(size);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    UniqueBitmap color(::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                          nullptr, 0));
    ::ReleaseDC(nullptr, screen);
    if (!color || !bits) return last_error("cannot make the window icon");
    auto* out = static_cast<std::uint8_t*>(bits);
    // Rows of 32-bit pixels need no padding, so one index runs through the whole image. The bytes
    // 10 20 30 FF become 30 20 10 FF.
    for (std::size_t i = 0; i < expected; i += 4) {
        out[i + 0] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i + 0];
        out[i + 3] = rgba[i + 3];
    }
    // The mask is ignored for a 32-bit icon with alpha, but must exist.
    UniqueBitmap mask(::CreateBitmap(static_cast<int>(size), static_cast<int>(size), 1, 1, nullptr));
    if (!mask) return last_error("cannot make the window icon");

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color.get();
    info.hbmMask = mask.get();
    HICON icon = ::CreateIconIndirect(&info);  // copies both bitmaps
    if (!icon) return last_error("cannot make the window icon");
    return icon;
}

}  // namespace tarnwick::host::win32

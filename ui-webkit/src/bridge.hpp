#pragma once
// What the window and its web-process extension agree on: the names and shapes of the messages between them.
//
// The extension puts one native function, `kNativePost`, on the app page's window before the page's script runs.
// The page script calls it once per DOM event (and once with type "__ready" when the page is loaded):
//   post(type, target, path, bits, value, key, x, y)
// where `path` is the element ids on the event's way up, comma-separated, and `bits` holds kBit*. The extension
// sends that on as the user message kEventMessage with parameters of type kEventType. Edit batches come back as
// the user message kBatchMessage, one string parameter holding the batch as a JSON array, which the extension
// hands to the page script's `__zelk.applyText`.
//
// Once the page is ready the window opens a socket of its own to the extension (channel.hpp): it sends one end as
// the user message kChannelMessage (no parameters, the socket as its one file descriptor). From then on the
// window sends its batches on the socket, and the extension the page's events (their fields as channel.hpp's
// `put_event` writes them); user messages stay the way before the socket is there and if it fails.

namespace ui::webkit::detail {

inline constexpr const char* kNativePost = "__zelkNative";
inline constexpr const char* kEventMessage = "zelk-event";
inline constexpr const char* kBatchMessage = "zelk-batch";
inline constexpr const char* kChannelMessage = "zelk-channel";
inline constexpr const char* kEventType = "(susussdd)";
// The file name of the extension module, and the scheme of the only page it serves.
inline constexpr const char* kExtensionFile = "libzelk-web-extension.so";
inline constexpr const char* kAppSchemePrefix = "zelk-app:";

inline constexpr unsigned kBitCtrl = 1;
inline constexpr unsigned kBitAlt = 2;
inline constexpr unsigned kBitShift = 4;
inline constexpr unsigned kBitMeta = 8;
inline constexpr unsigned kBitChecked = 16;
inline constexpr unsigned kBitFiles = 32;

}  // namespace ui::webkit::detail

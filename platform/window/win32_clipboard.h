#pragma once
// The clipboard, global memory blocks and UTF-8/UTF-16 conversion with the
// platform's semantics, over the X11 CLIPBOARD selection.
// CF_UNICODETEXT is wide text (WCHAR, one unit per code point here) with a
// terminating zero; CF_TEXT and CF_OEMTEXT are UTF-8 (code pages are UTF-8
// here). The clipboard is opened by one
// thread at a time; data handed to SetClipboardData belongs to the
// clipboard, and handles from GetClipboardData stay valid until
// CloseClipboard.

#include "platform/window/win32_types.h"

namespace ostrel::platform {

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
HANDLE GetClipboardData(UINT format);
HANDLE SetClipboardData(UINT format, HANDLE memory);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null on success, the handle when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL memory);

// UTF-8 and wide text; CP_UTF8 only (0 for other code pages). A length of -1 takes the text up to
// and including its terminating zero; a destination size of 0 asks for the
// size needed. Ill-formed input becomes U+FFFD.
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* text, int length, WCHAR* out, int out_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* text, int length, char* out, int out_size,
                        const char* default_char, BOOL* used_default);

void Sleep(DWORD milliseconds);

} // namespace ostrel::platform

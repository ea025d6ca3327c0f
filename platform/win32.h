// The few Windows functions the plug-in calls, and the types they use.
//
// On Windows these are the real KERNEL32 and USER32 functions. On POSIX the
// project supplies small stand-ins under the same names, with C linkage, the
// Windows calling convention and default visibility, so that calling code is
// the same on both platforms and a host program that exports its own
// definitions (to show or record alerts, say) takes precedence over ours.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The simple beep of MessageBeep; not every SDK names it.
#ifndef MB_SIMPLE_BEEP
inline constexpr UINT MB_SIMPLE_BEEP = 0xFFFFFFFF;
#endif
#else

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif

#define RG_PLATFORM_EXPORT __attribute__((visibility("default")))

typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef int BOOL;
typedef unsigned int UINT;
typedef const char* LPCSTR;
typedef intptr_t(WINAPI* FARPROC)();

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_SIMPLE_BEEP = 0xFFFFFFFF;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;

extern "C" {
// KERNEL32
RG_PLATFORM_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
RG_PLATFORM_EXPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// USER32
RG_PLATFORM_EXPORT int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
RG_PLATFORM_EXPORT BOOL WINAPI MessageBeep(UINT type);
RG_PLATFORM_EXPORT HWND WINAPI GetDlgItem(HWND dialog, int item);
RG_PLATFORM_EXPORT BOOL WINAPI ShowWindow(HWND window, int command);
}

#endif

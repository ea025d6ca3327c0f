// Our stand-ins of the Windows functions, alone: no host process supplies a
// window system here, so the user-interface calls reach our own definitions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace {

HWND Window(uintptr_t value) { return reinterpret_cast<HWND>(value); }

TEST(MessageBoxStandIn, WritesCaptionAndTextToStandardErrorAndAnswersOk) {
  struct Case {
    const char* caption;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"Source Selection Error", "Only one staff.", "Source Selection Error: Only one staff.\n"},
      {"", "Two\nlines", ": Two\nlines\n"},
      {nullptr, nullptr, ": \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    testing::internal::CaptureStderr();
    const int answer = MessageBoxA(Window(0x1234), c.text, c.caption, MB_OK | MB_ICONERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written);
    EXPECT_EQ(answer, IDOK);
  }
}

// Only the name of a loaded module finds it. A file that is not loaded stays
// unloaded, even when named by a path that dlopen would load.
TEST(ModuleHandleStandIn, NeverLoadsAModule) {
  for (const char* name : {"ZODEZIR.EXE", FOREIGN_ZODEZIR_MODULE, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name != nullptr ? name : "null");
    EXPECT_EQ(GetModuleHandleA(name), nullptr);
    EXPECT_EQ(dlopen(FOREIGN_ZODEZIR_MODULE, RTLD_LAZY | RTLD_NOLOAD), nullptr);
  }
}

TEST(ProcAddressStandIn, FindsOnlyInTheGivenModule) {
  // dlsym would search the whole process for a null handle; Windows fails.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "dlopen"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "dlopen"), nullptr);

  void* program = dlopen(nullptr, RTLD_LAZY);
  ASSERT_NE(program, nullptr);
  const HMODULE module = static_cast<HMODULE>(program);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "dlopen")), dlsym(program, "dlopen"));
  EXPECT_EQ(GetProcAddress(module, "NoSuchFunctionAnywhere"), nullptr);
  EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
}

TEST(WindowStandIns, GiveTheAnswersOfAMissingWindowSystem) {
  for (const UINT type : {MB_ICONEXCLAMATION, MB_SIMPLE_BEEP, MB_OK}) EXPECT_EQ(MessageBeep(type), 1);
  EXPECT_EQ(GetDlgItem(Window(0x1234), 1001), nullptr);
  EXPECT_EQ(ShowWindow(Window(0x1234), SW_SHOWNORMAL), 0);
  EXPECT_EQ(ShowWindow(Window(0x1234), SW_HIDE), 0);
}

}  // namespace

// The emulated host as a Windows program named HOST_NAME (MELVIO.EXE, or
// ZODEZIR.EXE, which the plug-in looks for second), exporting the host
// functions from the executable itself, as the application does. It loads
// rhythmgraft.dll with the Windows loader, binds the entry points,
// points the module's USER32 imports for alerts at its own window system, and
// runs the demo's merge and a refused CREATE through them.
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hosts/demo_scenario.h"
#include "plugin/extension_interface.h"
#include "tests/win32/checks.h"

namespace {

using win32_checks::Bound;
using win32_checks::Check;

using VersionFunction = uint32_t(WINAPI*)(uint32_t);
using InvokeFunction = int32_t(WINAPI*)(HWND, uint32_t, QREGION*, void*);

HWND const HostWindow = reinterpret_cast<HWND>(0x1000);

}  // namespace

int main() {
  melvio_emu::Host& host = melvio_emu::Host::Instance();
  Check(GetProcAddress(GetModuleHandleA(HOST_NAME), "MX_LoadTGF") != nullptr,
        "this program exports the host functions under the name " HOST_NAME);
  HMODULE module = LoadLibraryA("rhythmgraft.dll");
  if (module == nullptr) {
    std::printf("FAILED: LoadLibraryA(rhythmgraft.dll), error %lu\n", GetLastError());
    return 1;
  }
  Check(melvio_emu::HookWindowSystem(module) >= 2, "the module's MessageBoxA and MessageBeep imports hooked");
  // Version by its name, Invoke by its ordinal, as a host may bind either.
  const auto version = Bound<VersionFunction>(module, "MelvioExtensionVersion");
  const auto invoke = Bound<InvokeFunction>(module, MAKEINTRESOURCEA(4));
  if (version == nullptr || invoke == nullptr) {
    std::printf("FAILED: the entry points are not bound\n");
    return 1;
  }
  version(demo_scenario::HostVersion);
  const auto call = [&](uint32_t menuIndex, QREGION* selection) { return invoke(HostWindow, menuIndex, selection, nullptr); };

  // The demo's merge: the same score as in the native build.
  Check(demo_scenario::OpenScore().empty(), "the demo's score is written");
  for (const std::string& difference : demo_scenario::RunMerge(call)) Check(false, difference);
  std::printf("demo merge: %s\n", win32_checks::failures == 0 ? "the expected score" : "differences above");

  // A refused CREATE: the score stays, and the host sees the box.
  host.Reset();
  Check(demo_scenario::OpenScore().empty(), "the demo's score is written again");
  const std::string before = host.Frames().Notate(1, 1, demo_scenario::MeasureCount, 0);
  QREGION source = melvio_emu::WholeMeasures(1, 1, 1, 1);
  call(0, &source);
  QREGION partial = melvio_emu::WholeMeasures(1, 2, 2, demo_scenario::MeasureCount);
  partial.endPosition = 2 * melvio_emu::QuarterNote - 1;
  host.CurrentDocument()->Select(partial);
  Check(call(1, &partial) == 0, "a destination ending inside a measure is refused");
  Check(host.Frames().Notate(1, 1, demo_scenario::MeasureCount, 0) == before, "the refused CREATE changed nothing");
  const std::vector<melvio_emu::Alert>& alerts = host.Alerts();
  Check(alerts.size() == 1, "one box");
  if (alerts.size() == 1) {
    std::printf("box: %s: %s\n", alerts[0].caption.c_str(), alerts[0].text.c_str());
    Check(alerts[0].caption == "Orvo Rhythmgraft Error", "the box's title");
    Check(alerts[0].text == "Partial selections are not allowed for this plug-in.", "the box's text");
  }
  for (const melvio_emu::FrameProblem& problem : host.Frames().Problems()) Check(false, problem.text);

  FreeLibrary(module);
  return win32_checks::Finish();
}

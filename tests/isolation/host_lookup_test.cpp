// Finding the host module and binding its functions, each scenario in a
// process of its own: the lookup is made once per process, so only a fresh
// process shows what the first lookup finds. The program links the bridge
// but no host; the hosts are the foreign modules, loaded by each scenario.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

namespace {

struct ForeignHost {
  const char* name;
  const char* path;
  int16_t document;  // its answer to MX_GetCurrentQuorinDocument
};

const ForeignHost Melvio{"MELVIO.EXE", FOREIGN_MELVIO_MODULE, 1};
const ForeignHost Zodezir{"ZODEZIR.EXE", FOREIGN_ZODEZIR_MODULE, 2};

// A scenario runs in the child process, where a failed gtest assertion would
// not reach the parent; the checks below print what failed and the exit code
// carries the verdict.
int failures = 0;

template <typename Actual, typename Expected>
void Check(const char* what, const Actual& actual, const Expected& expected) {
  if (actual == expected) return;
  std::cerr << what << ": got " << actual << ", expected " << expected << '\n';
  ++failures;
}

[[noreturn]] void Finish() { std::exit(failures == 0 ? 0 : 1); }

// Loads a host as its program would; a host that cannot be loaded ends the
// scenario at once.
void* Load(const ForeignHost& host) {
  void* module = dlopen(host.path, RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) {
    std::cerr << "cannot load " << host.path << ": " << dlerror() << '\n';
    std::exit(2);
  }
  return module;
}

// The module's handle when it is loaded, without loading it.
void* Loaded(const ForeignHost& host) { return dlopen(host.path, RTLD_LAZY | RTLD_NOLOAD); }

template <typename Function>
Function* Accessor(void* module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) {
    std::cerr << "the foreign host lacks " << name << '\n';
    std::exit(2);
  }
  return reinterpret_cast<Function*>(address);
}

// The functions called in the host, oldest first, joined by spaces.
std::string CallsIn(void* module) {
  auto* count = Accessor<int()>(module, "foreign_host_call_count");
  auto* name = Accessor<const char*(int)>(module, "foreign_host_call_name");
  std::string calls;
  for (int i = 0; i < count(); ++i) {
    if (!calls.empty()) calls += ' ';
    calls += name(i) != nullptr ? name(i) : "?";
  }
  return calls;
}

int NextDocumentLookups(void* module) { return Accessor<int()>(module, "foreign_host_next_document_lookups")(); }

void ProvideNextDocument(void* module) { Accessor<void()>(module, "foreign_host_provide_next_document")(); }

const void* Handle(HINSTANCE handle) { return handle; }

// Runs the scenario in a fresh process, where no host is loaded yet and the
// bridge has looked nothing up.
void ExpectPassesInFreshProcess(const std::function<void()>& scenario) {
  EXPECT_EXIT(
      {
        scenario();
        Finish();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HostLookup, TheOnlyLoadedHostIsFoundAndKept) {
  ExpectPassesInFreshProcess([] {
    Load(Zodezir);
    Check("host with only ZODEZIR.EXE loaded", Handle(GetMelvioHandle()), Loaded(Zodezir));
    Check("MELVIO.EXE loaded by the lookup", Loaded(Melvio), nullptr);
    // MELVIO.EXE comes first when both are there; a second lookup would now
    // find it.
    Load(Melvio);
    Check("host after MELVIO.EXE was loaded too", Handle(GetMelvioHandle()), Loaded(Zodezir));
  });
}

// MELVIO.EXE is tried first whichever was loaded first, and its functions are
// bound from it even where the other host's definitions come first in the
// process's global scope.
TEST(HostLookup, MelvioIsChosenWhenBothAreLoaded) {
  ExpectPassesInFreshProcess([] {
    void* zodezir = Load(Zodezir);
    void* melvio = Load(Melvio);
    Check("host with both loaded", Handle(GetMelvioHandle()), Loaded(Melvio));
    Check("current document", MX_GetCurrentQuorinDocument(TargetMelvioVersion), Melvio.document);
    Check("calls in MELVIO.EXE", CallsIn(melvio), std::string("MX_GetCurrentQuorinDocument"));
    Check("calls in ZODEZIR.EXE", CallsIn(zodezir), std::string());
  });
  ExpectPassesInFreshProcess([] {
    Load(Melvio);
    Load(Zodezir);
    Check("host with both loaded, MELVIO.EXE first", Handle(GetMelvioHandle()), Loaded(Melvio));
  });
}

TEST(HostLookup, NoHostIsKeptAfterAHostIsLoaded) {
  ExpectPassesInFreshProcess([] {
    Check("host with none loaded", Handle(GetMelvioHandle()), nullptr);
    Load(Melvio);
    Check("MELVIO.EXE found by name once loaded", Handle(GetModuleHandleA("MELVIO.EXE")), Loaded(Melvio));
    Check("host after loading one", Handle(GetMelvioHandle()), nullptr);
  });
}

TEST(HostFunctions, BindByNameInTheHost) {
  for (const ForeignHost* host : {&Melvio, &Zodezir}) {
    SCOPED_TRACE(host->name);
    ExpectPassesInFreshProcess([host] {
      void* module = Load(*host);
      Check("current document", MX_GetCurrentQuorinDocument(TargetMelvioVersion), host->document);
      const QREGION region{1, 3, 4, 0, 1, 3, 6, RegionToEndOfMeasure};
      MX_SetCurQRegion(&region, TargetMelvioVersion);
      const auto* received = Accessor<const QREGION*()>(module, "foreign_host_last_region")();
      Check("region the host received", std::memcmp(received, &region, sizeof region), 0);
      Check("calls in the host", CallsIn(module), std::string("MX_GetCurrentQuorinDocument MX_SetCurQRegion"));
    });
  }
}

// The unbound answers, first with no host at all and then with a host that
// lacks the functions.
TEST(HostFunctions, UnboundFunctionsAnswerTheirFallback) {
  ExpectPassesInFreshProcess([] {
    Check("layers", MX_GetMaxLayers(TargetMelvioVersion), int16_t{4});
    QREGION selection{7, 7, 7, 7, 7, 7, 7, 7};
    QREGION wholeDocument = selection;
    Check("regions", MX_GetCurQRegions(nullptr, &selection, &wholeDocument, TargetMelvioVersion), int16_t{0});
    Check("selection left alone", selection.startMeasure, int16_t{7});
    Check("measure duration", MX_GetMeasureDuration(1, 1, TargetMelvioVersion), int32_t{0});
    Check("current document", MX_GetCurrentQuorinDocument(TargetMelvioVersion), int16_t{0});
    MX_SetCurQRegion(&selection, TargetMelvioVersion);
    // A host that turns up later is not consulted.
    void* module = Load(Melvio);
    Check("current document once a host is loaded", MX_GetCurrentQuorinDocument(TargetMelvioVersion), int16_t{0});
    Check("calls in the late host", CallsIn(module), std::string());
  });
  ExpectPassesInFreshProcess([] {
    void* module = Load(Melvio);
    Check("layers", MX_GetMaxLayers(TargetMelvioVersion), int16_t{4});
    Check("measure duration", MX_GetMeasureDuration(1, 1, TargetMelvioVersion), int32_t{0});
    Check("calls in the host", CallsIn(module), std::string());
  });
}

TEST(HostFunctions, AFailedBindingIsKept) {
  ExpectPassesInFreshProcess([] {
    void* module = Load(Melvio);
    Check("next document while the host lacks it", MX_GetNextQuorinDocument(0, TargetMelvioVersion), int16_t{0});
    Check("next document asked again", MX_GetNextQuorinDocument(0, TargetMelvioVersion), int16_t{0});
    Check("lookups while the host lacks it", NextDocumentLookups(module), 1);
    ProvideNextDocument(module);
    Check("the host now has it", dlsym(module, "MX_GetNextQuorinDocument") != nullptr, true);
    Check("next document once the host has it", MX_GetNextQuorinDocument(0, TargetMelvioVersion), int16_t{0});
    Check("lookups, ours included", NextDocumentLookups(module), 2);
    Check("calls in the host", CallsIn(module), std::string());
  });
}

TEST(HostFunctions, ABindingIsLookedUpOnce) {
  ExpectPassesInFreshProcess([] {
    void* module = Load(Melvio);
    ProvideNextDocument(module);
    Check("first document", MX_GetNextQuorinDocument(0, TargetMelvioVersion), Melvio.document);
    Check("after the last document", MX_GetNextQuorinDocument(Melvio.document, TargetMelvioVersion), int16_t{0});
    Check("first document again", MX_GetNextQuorinDocument(0, TargetMelvioVersion), Melvio.document);
    Check("lookups", NextDocumentLookups(module), 1);
    Check("calls in the host", CallsIn(module),
          std::string("MX_GetNextQuorinDocument MX_GetNextQuorinDocument MX_GetNextQuorinDocument"));
  });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Re-executing the program gives each scenario a process in which nothing
  // has been looked up yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}

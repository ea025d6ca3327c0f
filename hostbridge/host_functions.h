// Thunks for the host's functions. Each stands under the host function's own
// name and with its exact parameters and result; the first call looks the
// function up by name in the host module, and the answer (a missing function
// included) is kept for the life of the process. Later calls cost one flag
// test and one indirect call.
#pragma once

#include "hostbridge/host_binding.h"
#include "hostbridge/host_function_table.h"

// The binding state of one host function: its name, the address found for
// it, and the guard that says the lookup was made (so that a failed lookup
// is kept as well).
class HostSymbol {
 public:
  using Address = void (*)();

  constexpr explicit HostSymbol(const char* name) : name_(name) {}

  // The host's function, or null when the host lacks it.
  Address Bind() {
    if (!guard_) {
      fpProc_ = reinterpret_cast<Address>(GetProcAddress(GetMelvioHandle(), name_));
      guard_ = true;
    }
    return fpProc_;
  }

 private:
  const char* name_;
  Address fpProc_ = nullptr;
  bool guard_ = false;
};

template <typename Signature>
class HostThunk;

template <typename Result, typename... Params>
class HostThunk<Result(Params...)> : public HostSymbol {
 public:
  using Function = Result(Params...);

  constexpr HostThunk(const char* name, Result unbound) : HostSymbol(name), unbound_(unbound) {}

  Result operator()(Params... args) {
    auto* function = reinterpret_cast<Function*>(Bind());
    return function != nullptr ? function(args...) : unbound_;
  }

 private:
  Result unbound_;
};

template <typename... Params>
class HostThunk<void(Params...)> : public HostSymbol {
 public:
  using Function = void(Params...);

  constexpr explicit HostThunk(const char* name) : HostSymbol(name) {}

  void operator()(Params... args) {
    if (auto* function = reinterpret_cast<Function*>(Bind())) function(args...);
  }
};

// Plain rows: the thunk is the binding itself. Special rows: the binding is
// host_export::Name, and the thunk Name, declared here, is written by hand.
#define NO_FALLBACK {}
#define RG_DEFINE_HOST_FUNCTION(Result, Name, Params, Unbound) \
  inline constinit HostThunk<Result Params> Name{#Name, Unbound};
#define RG_DEFINE_HOST_PROCEDURE(Name, Params) inline constinit HostThunk<void Params> Name{#Name};
#define RG_NO_ROW(...)
RG_HOST_FUNCTIONS(RG_DEFINE_HOST_FUNCTION, RG_DEFINE_HOST_PROCEDURE, RG_NO_ROW, RG_NO_ROW)

namespace host_export {
RG_HOST_FUNCTIONS(RG_NO_ROW, RG_NO_ROW, RG_DEFINE_HOST_FUNCTION, RG_DEFINE_HOST_PROCEDURE)
}  // namespace host_export

#define RG_DECLARE_SPECIAL_FUNCTION(Result, Name, Params, Unbound) Result Name Params;
#define RG_DECLARE_SPECIAL_PROCEDURE(Name, Params) void Name Params;
RG_HOST_FUNCTIONS(RG_NO_ROW, RG_NO_ROW, RG_DECLARE_SPECIAL_FUNCTION, RG_DECLARE_SPECIAL_PROCEDURE)

// How many mass edits and named edits the plug-in has started and not yet
// ended, as counted by their thunks. A named edit's end or cancel without a
// start is not passed on to the host.
extern int32_t MassEditDepth;
extern int32_t MelvioEditDepth;

// Starts a named edit for work that is to run inside one, through the
// counting thunk. True when the host opened it, and when the host lacks the
// function (the work then runs without a host edit, and its end is still
// due). False when the host has the function and refuses: that start is not
// counted, and there is nothing to end.
bool OpenMelvioEdit(const char* editName, uint32_t ver);

// Whether the host has the function behind a thunk.
inline bool HostHas(HostSymbol& thunk) { return thunk.Bind() != nullptr; }

#undef NO_FALLBACK
#undef RG_DEFINE_HOST_FUNCTION
#undef RG_DEFINE_HOST_PROCEDURE
#undef RG_DECLARE_SPECIAL_FUNCTION
#undef RG_DECLARE_SPECIAL_PROCEDURE
#undef RG_NO_ROW

// The emulated Melvio host.
//
// A shared object with the soname MELVIO.EXE that exports the host's MX_
// functions over an in-memory model of open documents, so that the plug-in
// loads, binds and runs as it would inside the real application. On POSIX it
// also stands for the host process's window system: it exports MessageBoxA,
// MessageBeep, GetDlgItem and ShowWindow, which take precedence over the
// plug-in's own stand-ins, and records every alert.
//
// This header is the whole of its C++ interface for host programs, tools and
// tests: build documents and write their note entries in a compact notation,
// select regions, script the answers to alerts, make chosen host functions
// fail, and inspect what the plug-in asked for and the frames it borrowed.
// There is one emulated application per process, Host::Instance(). Each
// concern has a header of its own beside its source, for a reader or a user
// that needs only that one.
//
// A host that lacks some functions altogether (so that the plug-in's
// fallbacks meet a real missing export) is a build of this module with those
// exports left out: add_emulated_host() in emulator/CMakeLists.txt.
#pragma once

#include "emulator/documents.h"
#include "emulator/emulator_api.h"
#include "emulator/frame_store.h"
#include "emulator/host.h"
#include "emulator/record_store.h"
#include "emulator/score_layout.h"
#include "emulator/score_markings.h"
#include "emulator/score_notation.h"
#include "emulator/staff_layout.h"

// The frame requests and layer queries the emulated application exports. Each
// is logged as a host call first; the frame store then answers it (and logs
// it again, with the entries it received).
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "emulator/host.h"
#include "emulator/host_exports.h"

namespace {

using melvio_emu::Address;
using melvio_emu::FrameStore;
using melvio_emu::Host;

FrameStore& Logged(const char* function, std::initializer_list<int64_t> arguments, uint32_t version) {
  Host& host = Host::Instance();
  host.RecordCall(function, arguments, version);
  return host.Frames();
}

}  // namespace

extern "C" {

QXTGF2005a* MX_LoadTGF(uint16_t first, int16_t slot, int16_t measure, int16_t layer, int16_t mode, uint32_t ver) {
  return Logged(__func__, {first, slot, measure, layer, mode}, ver).Load(first, slot, measure, layer, mode, ver);
}

int16_t MX_SaveTGF(QXTGF2005a* frame, uint32_t ver) { return Logged(__func__, {Address(frame)}, ver).Save(frame, ver); }

int32_t MX_FreeTGF(QXTGF2005a* frame, uint32_t ver) { return Logged(__func__, {Address(frame)}, ver).Free(frame, ver); }

int16_t MX_InsertQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t ver) {
  return Logged(__func__, {Address(frame), index, count}, ver).Insert(frame, index, count, ver);
}

int16_t MX_DeleteQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t ver) {
  return Logged(__func__, {Address(frame), index, count}, ver).Delete(frame, index, count, ver);
}

int32_t MX_GetTGFDuration(QXTGF2005a* frame, uint32_t ver) {
  return Logged(__func__, {Address(frame)}, ver).Duration(frame, ver);
}

int32_t MX_ReduceEntries(QXTGF2005a* frame, uint32_t ver) {
  return Logged(__func__, {Address(frame)}, ver).Reduce(frame, ver);
}

// 1 for a shown layer, 0 for a hidden one or one the store does not have.
int16_t MX_GetShowLayer(int16_t layer, uint32_t ver) {
  FrameStore& frames = Logged(__func__, {layer}, ver);
  if (Host::Instance().IsRefused(__func__)) return 0;
  return frames.IsLayerShown(layer) ? 1 : 0;
}
}

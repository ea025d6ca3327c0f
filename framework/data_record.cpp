// The data-record protocol: loading, saving, stepping, cloning and deleting a
// host record through its object.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/base.h"
#include "hostbridge/host_functions.h"

__MCBaseData::__MCBaseData(uint32_t version) : version_(version) {}

__MCBaseData::~__MCBaseData() = default;

uint16_t __MCBaseData::GetKeyWord(size_t offset) const {
  return static_cast<uint16_t>(recordKey_[offset] | recordKey_[offset + 1] << 8);
}

void __MCBaseData::SetKeyWord(size_t offset, uint16_t value) {
  recordKey_[offset] = static_cast<uint8_t>(value & 0xFFu);
  recordKey_[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t __MCBaseData::GetKeyLong(size_t offset) const {
  return uint32_t{GetKeyWord(offset)} | uint32_t{GetKeyWord(offset + 2)} << 16;
}

void __MCBaseData::SetKeyLong(size_t offset, uint32_t value) {
  SetKeyWord(offset, static_cast<uint16_t>(value & 0xFFFFu));
  SetKeyWord(offset + 2, static_cast<uint16_t>(value >> 16));
}

uint8_t* __MCBaseData::UseEmbeddedBuffer(uint8_t* buffer, int32_t size) {
  dataBlock_ = buffer;
  blockCapacity_ = size;
  return buffer;
}

uint8_t* __MCBaseData::AllocateDynamicBlock(int32_t size) {
  const int32_t bytes = std::max(size, 0);
  ReleaseDynamicBlock();
  if (bytes > MaxDynamicSize) return nullptr;
  const auto count = static_cast<size_t>(bytes);
  dynamicBlock_.reset(new (std::nothrow) uint8_t[count]);
  if (dynamicBlock_ == nullptr) return nullptr;
  std::memset(dynamicBlock_.get(), 0, count);
  dataBlock_ = dynamicBlock_.get();
  blockCapacity_ = bytes;
  return dataBlock_;
}

void __MCBaseData::ReleaseDynamicBlock() {
  if (dynamicBlock_ == nullptr) return;
  if (dataBlock_ == dynamicBlock_.get()) {
    dataBlock_ = nullptr;
    blockCapacity_ = 0;
  }
  dynamicBlock_.reset();
}

int32_t __MCBaseData::QueryHostSize() {
  int32_t size = 0;
  if (MX_LoadQData(Tag(), recordKey_, nullptr, &size, TargetMelvioVersion) == 0) return 0;
  return std::max(size, 0);
}

bool __MCBaseData::LoadDataBlock() {
  if (dataBlock_ != nullptr && IsDynamicSize()) ClearData();
  if (dataBlock_ == nullptr) Allocate();
  // A size the block could not be made for: a load without a block would
  // be a mere size query.
  if (dataBlock_ == nullptr) {
    loadedSize_ = 0;
    return false;
  }
  // Never more than the block holds, should the host's size have changed
  // since the block was allocated.
  int32_t size = std::min(DataSize(), blockCapacity_);
  const uint32_t tag = Tag();
  if (MX_LoadQData(tag, recordKey_, dataBlock_, &size, version_) == 0) {
    loadedSize_ = 0;
    return false;
  }
  loadedSize_ = size;
  return true;
}

bool __MCBaseData::WriteBlock(RecordWrite write, uint8_t* key, uint32_t version) {
  const int32_t size = DataSize();
  const uint32_t tag = Tag();
  // A dynamic record's key may by now name a longer record than the one its
  // block was allocated for: the host would read past the block.
  if (dataBlock_ == nullptr || size > blockCapacity_) return false;
  return write(tag, key, dataBlock_, size, version) != 0;
}

bool __MCBaseData::Save() {
  if (loadedSize_ <= 0) return false;
  return WriteBlock(MX_SaveQData, recordKey_, version_);
}

bool __MCBaseData::CreateRecord(uint8_t* key, uint32_t version) { return WriteBlock(MX_CreateQData, key, version); }

bool __MCBaseData::SaveRecord(uint8_t* key, uint32_t version) { return WriteBlock(MX_SaveQData, key, version); }

bool __MCBaseData::LoadNext() {
  if (MX_NextQData(Tag(), recordKey_, nullptr, 0, version_) == 0) return false;
  return LoadDataBlock();
}

bool __MCBaseData::LoadNextInci(size_t inciOffset) {
  const uint16_t inci = GetKeyWord(inciOffset);
  // No inci follows the highest: counting on would wrap to the negative ones,
  // and on a host that has them all never end.
  if (static_cast<int16_t>(inci) == INT16_MAX) return false;
  SetKeyWord(inciOffset, static_cast<uint16_t>(inci + 1));
  if (LoadDataBlock()) return true;
  SetKeyWord(inciOffset, inci);
  return false;
}

bool __MCBaseData::DeleteData() { return MX_DeleteQData(Tag(), recordKey_, version_) != 0; }

void __MCBaseData::ClearData() {
  Deallocate();
  dataBlock_ = nullptr;
  blockCapacity_ = 0;
  loadedSize_ = 0;
}

__MCBaseData* __MCBaseData::CreateClone() const {
  __MCBaseData* clone = CreateObject(version_);
  if (clone != nullptr) clone->CloneFrom(this);
  return clone;
}

void __MCBaseData::CloneFrom(const __MCBaseData* source) {
  if (source == nullptr || source == this) return;
  version_ = source->version_;
  std::memcpy(recordKey_, source->recordKey_, KeySize);
  customTag_ = source->customTag_;
  CloneMemoryFrom(source);
}

void __MCBaseData::CloneMemoryFrom(const __MCBaseData* source) {
  if (source == nullptr || source->loadedSize_ <= 0) return;
  AllocateDynamicBlock(source->loadedSize_);
  // A source whose block is shorter than its loaded size gives what it has;
  // the rest of the copy stays zero.
  if (source->dataBlock_ != nullptr) {
    std::memcpy(dataBlock_, source->dataBlock_,
                static_cast<size_t>(std::min(source->loadedSize_, source->blockCapacity_)));
  }
  loadedSize_ = source->loadedSize_;
}

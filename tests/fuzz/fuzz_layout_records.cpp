// The score's layout records as a host of any version may answer them:
// measure-numbering regions of both layouts whose texts need not end, raw
// texts of any claimed size with or without a terminating zero, text blocks
// naming any raw text, measures with any key and flag words, staves, systems
// and pages whose numbers lead anywhere, expressions and their definitions
// and staff lists, articulation definitions with any font. A raw text is
// read into a block of exactly the size the host claims, so reading past it
// is caught by AddressSanitizer; the number text of a measure must end
// within its buffer, and nothing be written past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/score.h"
#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "layout records: %s\n", what);
  std::abort();
}

constexpr uint32_t HostVersions[] = {0x0EFFFFFF, 0x0F000000, 0x0F000200, 0x10000000};

void CheckMeasureNumbers(FuzzedDataProvider& input) {
  MCMeasureNumberRegions regions;
  regions.LoadAll(TargetMelvioVersion);
  // Sentinels after the buffer: nothing may be written past its size.
  char text[MCMeasureNumberRegions::MeasureNumberTextSize + 8];
  std::memset(text, 0x5A, sizeof text);
  const auto measure = input.ConsumeIntegral<int16_t>();
  const int32_t index = regions.CalcMeasureNumber(measure, text);
  for (size_t i = MCMeasureNumberRegions::MeasureNumberTextSize; i < sizeof text; ++i) {
    if (text[i] != 0x5A) Fail("the number text ran past its buffer");
  }
  if (index < -1 || index >= regions.GetCount()) Fail("an index of no region");
  if (index >= 0 && std::memchr(text, 0, MCMeasureNumberRegions::MeasureNumberTextSize) == nullptr) {
    Fail("an unterminated number text");
  }
}

void CheckRawText(FuzzedDataProvider& input) {
  MCRawText rawText(TargetMelvioVersion);
  rawText.Load(input.ConsumeIntegral<int16_t>());
  // The block is exactly as long as the host claimed: reading the text past
  // it is caught by AddressSanitizer.
  const std::unique_ptr<MCString> string(rawText.CreateString());
  if (std::strlen(string->GetCString()) > static_cast<size_t>(string->GetLength())) Fail("a text past its units");
  if (input.ConsumeBool()) {
    rawText.SetText(string.get());
    rawText.SaveAs(input.ConsumeIntegral<int16_t>());
  }
}

void CheckTextBlock(FuzzedDataProvider& input) {
  MCTextBlock block(TargetMelvioVersion);
  block.Load(input.ConsumeIntegral<uint16_t>());
  const std::unique_ptr<MCString> string(block.CreateRawTextString());
  if (string == nullptr) Fail("no string for a text block");
  string->GetCString();
}

void CheckMeasure(FuzzedDataProvider& input) {
  MCMeasure measure(TargetMelvioVersion);
  measure.Load(input.ConsumeIntegral<uint16_t>());
  if (MCKeySignature* key = measure.GetKeySignature()) {
    const int16_t root = key->CalcScaleRootIndex();
    if (root < -1 || root > 6) Fail("a tonic letter outside A to G");
  }
  const auto barline = measure.GetBarline();
  if (barline < 0 || barline > 6) Fail("a barline style outside the styles");
  measure.SetBarline(static_cast<MCMeasure::BARLINE_STYLES>(input.ConsumeIntegral<int8_t>()));
  measure.Save();
}

void CheckStaffAndPage(FuzzedDataProvider& input) {
  MCStaff staff(TargetMelvioVersion);
  staff.Load(input.ConsumeIntegral<uint16_t>());
  const int32_t interval = staff.GetTransposeInterval();
  if (interval < -128 || interval > 127) Fail("a transposition wider than its field");
  const std::unique_ptr<MCString> name(staff.CreateFullNameString());
  name->GetCString();
  MCStaffSystem system(TargetMelvioVersion);
  system.Load(input.ConsumeIntegral<uint16_t>());
  system.CalcHeight(input.ConsumeBool());
  // Every page and system the host claims to have is walked: the walk must
  // still end.
  MCPage page(TargetMelvioVersion);
  page.Load(input.ConsumeIntegral<uint16_t>());
  page.CalcLastSystem();
  page.CalcInteriorHeight(input.ConsumeBool());
}

void CheckExpression(FuzzedDataProvider& input) {
  MCExpression expression(TargetMelvioVersion);
  expression.Load(input.ConsumeIntegral<uint16_t>(), input.ConsumeIntegral<int16_t>());
  expression.IsVisibleOnStaff(input.ConsumeIntegral<int16_t>(), input.ConsumeIntegralInRange(0, 5));
  const std::unique_ptr<MCTextExpressionDef> definition(expression.CreateTextExpressionDef());
  if (definition != nullptr) {
    const std::unique_ptr<MCString> text(definition->CreateTextString());
    text->GetCString();
  }
  MCArticulationDef articulation(TargetMelvioVersion);
  articulation.Load(input.ConsumeIntegral<uint16_t>());
  char font[256];
  std::memset(font, 0x5A, sizeof font);
  font[sizeof font - 1] = '\0';
  articulation.GetMainSymbolFont(font);
  if (std::memchr(font, 0, sizeof font) == nullptr) Fail("an unterminated font name");
  const int32_t side = articulation.GetAutoPosSide();
  if (side < 0 || side > 5) Fail("a side of no side code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  RunningMelvioVersion = input.PickValueInArray(HostVersions);
  fuzz_host::Begin(&input);
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0:
        CheckMeasureNumbers(input);
        break;
      case 1:
        CheckRawText(input);
        break;
      case 2:
        CheckTextBlock(input);
        break;
      case 3:
        CheckStaffAndPage(input);
        break;
      case 4:
        CheckExpression(input);
        break;
      default:
        CheckMeasure(input);
        break;
    }
  }
  fuzz_host::End();
  RunningMelvioVersion = TargetMelvioVersion;
  return 0;
}

/*
 * Hands alerts from C++ to the script of the embedding page through an EM_JS function, turning
 * null texts into empty strings first.
 */
#include "platform/page_alerts.h"

#include <emscripten.h>

// clang-format off
EM_JS(int, AskPage, (const char* text, const char* caption, unsigned type, int answer), {
  const show = Module["onMessageBox"];
  if (typeof show !== "function") {
    // With no handler on the page, the alert is logged and the caller's default answer is
    // returned.
    err(UTF8ToString(caption) + ": " + UTF8ToString(text));
    return answer;
  }
  const reply = show(UTF8ToString(text), UTF8ToString(caption), type >>> 0);
  return typeof reply === "number" ? reply : answer;
});
// clang-format on

int ShowAlertOnPage(const char* text, const char* caption, unsigned type, int answer) {
  return AskPage(text != nullptr ? text : "", caption != nullptr ? caption : "", type, answer);
}

// The page that embeds the WebAssembly program shows its alerts.
#pragma once

// Hands an alert to the page: to the function its script set as
// Module.onMessageBox(text, caption, type), whose number is the answer, or,
// without one, to the program's error output. Returns the page's answer, or
// the given one when the page gives none.
int ShowAlertOnPage(const char* text, const char* caption, unsigned type, int answer);

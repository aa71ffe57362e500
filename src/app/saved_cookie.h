// The program-wide saved login: the merchant's cookie text, "a=1; b=2" (GBK),
// set by each login capture and sent with every query.
#pragma once

#include "platform/text.h"

namespace jdsales {

extern Text SavedCookie;

// The exit action: wipes the saved login's bytes and releases them when the
// program ends.
void ReleaseSavedCookie();

}  // namespace jdsales

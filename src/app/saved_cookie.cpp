#include "app/saved_cookie.h"

#include "login/secret.h"

namespace jdsales {

Text SavedCookie;

void ReleaseSavedCookie() {
  // Wipes this copy, the one the program keeps for the whole run. The copies
  // made for each request are wiped where they end; the browser engine's own
  // copies live in its processes and end with them.
  WipeSecret(SavedCookie);
  SavedCookie.shrink_to_fit();
}

}  // namespace jdsales

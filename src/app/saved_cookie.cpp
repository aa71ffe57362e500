#include "app/saved_cookie.h"

#include <algorithm>

namespace jdsales {

Text SavedCookie;

void ReleaseSavedCookie() {
  // Overwrite before freeing so the session does not linger in freed memory.
  std::fill(SavedCookie.begin(), SavedCookie.end(), '\0');
  SavedCookie.clear();
  SavedCookie.shrink_to_fit();
}

}  // namespace jdsales

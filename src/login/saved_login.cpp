#include "login/saved_login.h"

#include "login/secret.h"

namespace jdsales {

SavedLogin ReadSavedLogin(const std::string& path) {
  SavedFile file = ReadSavedFile(path, kSavedLoginLimit);
  SavedLogin login;
  login.status = file.status;
  if (file.status != SavedFileStatus::kRead) return login;
  login.cookieText = TextFromBytes(file.bytes);
  WipeSecret(file.bytes);
  const std::size_t end = login.cookieText.find_last_not_of("\r\n");
  // Shortened in place, so no copy of the secret is left behind.
  login.cookieText.resize(end == std::string::npos ? 0 : end + 1);
  return login;
}

}  // namespace jdsales

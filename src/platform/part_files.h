// The temporary files a save writes beside its target before renaming them
// over it ("part files"), and the removal of those a killed save left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jdsales {

// The part file's name for the target `name` and a random number:
// ".<name>.<16 lowercase hex digits>.part", hidden beside the target.
std::string PartFileName(std::string_view name, std::uint64_t random);

// True when `entry` is a name PartFileName gives for `name`.
bool IsPartFileOf(std::string_view entry, std::string_view name);

// How long a part file must lie unchanged before a save counts it as left
// behind: a save in another process may not have locked its new file yet.
inline constexpr std::int64_t kPartFileStaleSeconds = 60;

// Removes the part files of the target `name` in `folder` (ending in "/",
// or empty for the working folder) that a killed save left: regular files
// owned by this user, unchanged for at least `minAgeSeconds`, and not locked
// (a save holds an exclusive flock on its part file until it is renamed).
// Anything else is left alone; failures are silent, as a leftover only costs
// space.
void RemoveStalePartFiles(const std::string& folder, std::string_view name,
                          std::int64_t minAgeSeconds = kPartFileStaleSeconds);

}  // namespace jdsales

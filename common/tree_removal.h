// Deletion of a folder tree that never follows a link, a junction or a mount point: for
// an elevated process deleting a folder that an unelevated one may change meanwhile,
// such as a folder inside the user's temporary folder.
#pragma once

#include <windows.h>

#include <string>

// ERROR_REPARSE_POINT_ENCOUNTERED, newer than the mingw-w64 headers.
inline constexpr LONG kErrorReparsePointEncountered = 4395;

struct TreeRemovalResult {
  enum class Outcome { Done, WasAbsent, Failed };
  Outcome outcome = Outcome::Done;
  LONG code = ERROR_SUCCESS;  // Failed: the error of the first failure
  std::wstring target;        // Failed: the path that failure concerns
};

// Deletes `folder` (a full path below a drive letter, such as "C:\a\b") with everything
// in it. Every folder above it stays open without delete sharing for the whole call, so
// that none can be renamed or replaced meanwhile, and one that is a link, a junction or
// a mount point makes the call refuse before deleting anything (Failed with
// kErrorReparsePointEncountered, naming it). Links inside the tree, and `folder` itself
// when it is one, go as links: what they point to is never touched. Failures inside do
// not stop the rest from going; the first one is reported.
// WasAbsent: no folder of that path, or a file in its place (left alone: not ours).
// Failed with ERROR_BAD_PATHNAME: `folder` is no such full path, is a drive's root, or
// has a "." or ".." part (its prefixes would not all be the folders above it).
[[nodiscard]] TreeRemovalResult DeleteTreeWithoutLinks(const std::wstring& folder);

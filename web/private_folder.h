// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The tool's own folder for what it keeps while it runs: the one-copy lock and the compiled
// content filters. Another local user must not be able to prepare it, so every folder used
// is checked to be this user's and closed to others.

#include <string>
#include <vector>

namespace ModPub {

// Why path cannot be a folder of this user's own, empty when it can: it must be a real
// folder (no symbolic link), owned by this user and writable by nobody else.
std::string privateFolderProblem(const std::string& path);

// Where the folder may go, in order of preference.
struct PrivateFolderPlaces {
  struct Place {
    std::string path;          // made (0700) when missing
    bool makeParents = false;  // false: a missing parent means the place is not there
  };
  std::vector<Place> folders;
  std::string temporary;  // the temporary folder: talvenor-<uid> there, else a fresh folder
                          // made there as mkdtemp makes one; empty: none
};

// $XDG_RUNTIME_DIR/talvenor, /run/user/<uid>/talvenor, the cache folder's talvenor, then the
// temporary folder ($TMPDIR, else /tmp).
PrivateFolderPlaces defaultPrivateFolderPlaces();

// The first of places that is the user's own, made when missing. Every place refused gets
// one line on stderr; empty only when no place could be used at all.
std::string privateFolder(const PrivateFolderPlaces& places);
// The same for the default places, worked out once per process and then kept, so that the
// lock and the filters meet in one folder and a refusal is said once.
std::string privateFolder();

// A folder below a private folder (made when missing), checked the same way; empty when it
// cannot be used, with one line on stderr.
std::string privateSubfolder(const std::string& parent, const std::string& name);

}  // namespace ModPub

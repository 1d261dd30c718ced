// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The process's temporary folder, moved into the tool's private folder. WebKit compiles the
// content filters into a temporary file and renames it into the store when it is whole; a run
// that ends during a compile would leave that file (megabytes) in the shared temporary folder
// for good. Here each process gets a folder of its own below <private folder>/tmp, locked
// while it lives, so that a later process can tell a leftover from a folder in use and sweep
// it, and the rename into the store stays on one file system.

#include <string>

namespace ModPub {

// The temporary folder the environment names, as GLib works it out ($TMPDIR, else /tmp),
// read afresh: g_get_tmp_dir() keeps the first answer for the life of the process.
std::string environmentTemporaryFolder();

// Removes the folders below root whose process has ended (their lock is free), with all they
// hold. Folders of running processes, and entries that are not folders, are left alone.
// Returns how many folders were removed.
int sweepTemporaryFolders(const std::string& root);

// Sweeps <parent>/tmp, makes this process's folder there and has g_get_tmp_dir() answer it
// from now on; the environment keeps its TMPDIR, so child processes use the user's temporary
// folder as before. The folder is removed when the process exits normally; after a crash or a
// kill, by the next process's sweep. Call it once, before any thread starts and before
// anything has asked for the temporary folder (GLib keeps its first answer). Returns the
// folder, or empty when the temporary folder stays as it was (no private folder, or it was
// asked for already).
std::string useOwnTemporaryFolder(const std::string& parent);
// The same below privateFolder().
std::string useOwnTemporaryFolder();

}  // namespace ModPub

// Pointing the user's documents folder at the personal network drive and
// back, and the machine-wide registration that starts the client at logon.
//
// Format notes: cle.txt, in WorkDir, holds the folder path from before the
// redirection as one line of Windows-1252 bytes ended by CR LF (only CR LF
// when the path was empty). It is read back with the settings line rules,
// from WorkDir or else from beside the program (ReadClientFile), and never
// deleted. An empty first line is no saved path.
#pragma once

// Saves the documents folder path in cle.txt, then points the folder at
// "P:\". A folder that already is "P:\" is not saved: cle.txt keeps the
// path saved by the first redirection. Throws ClientError when cle.txt
// cannot be written (the registry is then unchanged) or a registry value
// cannot be written.
void RedirectDocumentsFolder();

// Writes the path saved in cle.txt back as the documents folder of an
// account that was redirected (DocumentsFolderIsRedirected: its folder in
// either shell key is "P:\", whatever UserDrive names). Returns false, changing nothing, for any
// other account, when there is no cle.txt or when its first line is empty. Throws ClientError when
// cle.txt cannot be read or a registry value cannot be written.
bool RestoreDocumentsFolder();

// Registers the running executable, quoted, to start at every logon of the
// machine. Without write access to the machine's part of the registry
// nothing happens; a value that cannot be written throws ClientError.
void RegisterRunValue();

// Removes that registration; a missing value or key is no error.
void RemoveRunValue();

// The archive directory reader: tells whether a file is a ZIP archive and
// walks its central directory one record at a time through a caller-owned
// DirectoryCursor. It keeps no state of its own, never raises and never
// shows anything.
#pragma once

#include "packdefs.h"

// True when the file starts with a local header, or is an executable whose
// image is directly followed by one. False on every error, for folders and
// for paths longer than MaxPathLength.
bool IsArchiveFile(const char* path);

// Opens the archive, finds its central directory and reads the first record.
//   0  the first entry is in the cursor (cursor open)
//   1  the directory lists no entry
//  -1  the file cannot be opened or read, is empty, or has no end record
//  -2  the end record starts less than 46 bytes into the file
// Every result but 0 leaves the cursor closed.
int ReadFirstEntry(const char* path, DirectoryCursor* cursor);

// 0 = the next entry is in the cursor; 1 = no further entry (cursor closed);
// -2 = the cursor was already closed.
int ReadNextEntry(DirectoryCursor* cursor);

// Releases the cursor's memory and file. Harmless on a closed cursor.
void CloseDirectory(DirectoryCursor* cursor);

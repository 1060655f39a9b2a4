#pragma once

// The whole run: hold the program's folder, find the saves beside the program, back them up
// into the lowest free BackupNN folder, convert each in place, wait for Enter. Returns the
// exit code, 0 or 1.
int RunConversion();

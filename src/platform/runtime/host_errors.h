// Host error codes (errno) as the DOS error numbers the program reports.
#pragma once

// What the failing call was doing; the same host error can mean a read or a write fault.
enum class HostOperation { Open, Read, Write };

// The DOS number of a host error: 2 not found, 3 path not found, 4 too many open
// files, 5 access denied, 100 read fault, 101 write fault (disk full), 150 write
// protected (read-only file system), 152 not ready, 160 device write fault.
int DosErrorOf(int hostError, HostOperation operation);

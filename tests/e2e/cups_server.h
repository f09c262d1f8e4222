// A private CUPS server for the printing tests: cupsd in the foreground on a free
// loopback port, with folders of its own under the system's temporary folder and one
// queue whose device is a file and whose filter passes the job through unchanged.
#pragma once

#include <string>
#include <vector>

struct CupsServer {
    std::string Dir;      // its folders: conf, state, cache, spool, tmp, log, out
    int Port = 0;
    int Pid = -1;
    std::string Queue = "tolwen";
    std::string Error;    // why it could not be started ("" when it runs)
};

// Starts cupsd with the extra cupsd.conf lines (a "<Policy default>" among them takes
// the place of the open policy; "@DIR@" in them stands for the server's folder) and adds the queue, enabled and accepting. On failure Pid is -1 and Error says why.
CupsServer StartCupsServer(const std::vector<std::string>& extraConfig = {});
// Stops the server by its process id and removes its folders.
void StopCupsServer(CupsServer& server);

// "CUPS_SERVER=127.0.0.1:PORT", for the program's environment and the commands.
std::string ServerSetting(const CupsServer& server);
// Runs a CUPS command line (cupsdisable, lpadmin, ...) against the server; its output
// and error output.
std::string CupsCommand(const CupsServer& server, const std::string& command);

// Waits until the queue holds no unfinished job and the device file exists, then
// returns what reached the device; "" after the timeout.
std::string WaitForPrintout(const CupsServer& server, int timeoutMs = 15000);
// Removes the device file, so the next job's bytes stand alone.
void ClearPrintout(const CupsServer& server);

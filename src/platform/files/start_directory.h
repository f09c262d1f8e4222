// The folder the program browses: a folder named at start-up becomes the current
// directory, so that everything after it runs as if the program had been started there.
#pragma once

#include <string>

// Makes the folder the current directory when it exists, is a folder and can be
// listed; "" then, else the host's reason ("No such file or directory", "Not a
// directory", "Permission denied", ...). Nothing changes on a failure.
std::string EnterStartDirectory(const std::string& path);

// The secrets the tool reads: the access token of serve, pull and push, from a file the
// user alone may read or from the environment, never from the command line (other users
// see that in the process list); and the check that keeps key files private.
#pragma once

#include <string>

namespace norbtool {

// Refuses (ToolError) a file that others may read (POSIX), as ssh refuses such a key;
// what names it in the message ("key file").
void RequirePrivateFile(const std::string& path, const char* what);

// The secret of the token file: its first line that is not blank, without the spaces
// around it. Throws ToolError, also for a file others may read.
std::string ReadTokenFile(const std::string& path);

// ReadTokenFile(tokenFile) when one is given, else NORB_TOKEN; "" when neither is.
std::string AccessToken(const std::string& tokenFile);

}  // namespace norbtool

#pragma once
// libcurl's global set-up, once for the process, before the first handle.
void CurlGlobalInit();

// libcurl is opened on first use, not when the program starts: it and the
// TLS, Kerberos, LDAP and SSH libraries it needs cost every start tens of
// milliseconds, and most runs neither send mail nor publish. True when the
// library could be opened; every libcurl call the program makes goes through
// the functions of CurlGlobal.cpp, which fail as libcurl does when it could not.
bool CurlAvailable();

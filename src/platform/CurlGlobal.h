#pragma once
// libcurl's global set-up, once for the process, before the first handle.
void CurlGlobalInit();

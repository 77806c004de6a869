// The publish location and publishing options of src/publish: each test case
// starts from what the process had before it.
#include "Publish.h"
#include "TestIsolation.h"

namespace {
const TestIsolation::Registration publishGlobals([] {
    return TestIsolation::snapshot(FTPSettings, PublishType, LocalFolder, IncludeSubfolders, RemoteFolder, LocationTitle,
                                   Anonymous, URL, FormPublishTop, FormPublishLeft, FormPublishWidth, FormPublishHeight,
                                   PublishViewType, PublishAutoCheckDeleteFiles, PublishConnectionsCount, PublishTimeout,
                                   PublishKeepAlive, PublishRetriesOnError, WarnBeforePublish, WarnPublishDeleteFromServer,
                                   WarnPublishRemoteFolderDoesNotExist);
});
} // namespace
